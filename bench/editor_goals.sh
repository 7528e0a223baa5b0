#!/usr/bin/env bash
# The whole editor as a user meets it, under a private X server and sound server, driven by real
# keys (xdotool), each figure the median of three runs:
#   start to the first frame with no file; a one-hour 48 kHz stereo 16-bit WAV and a two-hour
#   float WAV named on the command line, until loaded and drawn; idle CPU and wake-ups per thread
#   over 20 s with the one-hour file open; three whole-file normalisations (select all, the
#   normalise dialog, Enter), the undo of each and then the redo of each; the undo folder's size
#   after the three and after closing; saving as FLAC beside `flac -5` on the same audio; the
#   frame times ORVL_PERF logs while playing with follow on, while scrolling and with the
#   equaliser open; peak memory.
# Usage: bench/editor_goals.sh [BUILD_DIR]   (builds BUILD_DIR, default build/, when it has no
#   program; needs Xvfb, xdotool, sox, flac, pulseaudio, /usr/bin/time:
#   bash .ci/install-packages.sh .ci/packages-test.txt .ci/packages-bench.txt)
# The test files are made once into BUILD_DIR/bench-audio (3.5 GB); the report goes to standard
# output and BUILD_DIR/editor_goals.txt. PERF_DIR=folder also records perf profiles of the edits
# and undos there. The machine's load average is reported with the figures: on a shared machine
# they mean little while it is high.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
if [ ! -x "$build/orvantel" ]; then
  cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j4 --target orvantel >/dev/null
fi
build=$(cd "$build" && pwd)
app_bin=$build/orvantel
audio_dir=$build/bench-audio
report=$build/editor_goals.txt
work=$(mktemp -d)
. "$src/bench/editor_driver.sh"

# ---- set-up ---------------------------------------------------------------------------------

: >"$report"
mkdir -p "$audio_dir"
hour=$audio_dir/hour.wav two=$audio_dir/twohour-float.wav
[ -s "$hour" ] || sox -n -r 48000 -c 2 -b 16 "$hour" synth 3600 pinknoise vol 0.3
[ -s "$two" ] || sox -n -r 48000 -c 2 -e floating-point -b 32 "$two" synth 7200 pinknoise vol 0.3

source "$(dirname "$0")/x_display.sh"
start_xvfb 1600x1000x24
services_start >/dev/null
say "Orvantel $(git -C "$src" describe --always --dirty 2>/dev/null || echo '?'), $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- start, load, idle, memory --------------------------------------------------------------

if want start; then
starts=()
for i in 0 1 2 3; do
  t0=$(now_ms)
  launch empty
  t1=$(wait_line "First frame after")
  [ "$i" = 0 ] && first_start=$((t1 - t0)) || starts+=($((t1 - t0)))
  sleep 0.3
  stop_app
  rss_empty=$(max_rss_mib)
done
say "start to main window, no file: $(median "${starts[@]}") ms (runs: ${starts[*]}; goal <= 300 ms); peak memory $rss_empty MiB"
say "  the very first start, before the renderer's shaders are in the cache: $first_start ms"
fi

# load_runs FILE LABEL GOAL_MS FLOAT_MIB: three starts with FILE on the command line.
load_runs() {
  local file=$1 label=$2 goal=$3 copy=$4 walls=() jobs=() rss=()
  for i in 1 2 3; do
    t0=$(now_ms)
    launch "load$i" "$file"
    t1=$(wait_line "Job .*: done in" 1 300)
    walls+=($((t1 - t0)))
    jobs+=($(job_ms))
    [ "$label" = "one-hour" ] && [ "$i" = 3 ] && idle_check
    stop_app
    rss+=($(max_rss_mib))
  done
  local r
  r=$(median "${rss[@]}")
  say "$label file until loaded and drawn: $(median "${walls[@]}") ms (runs: ${walls[*]}; the load job itself: $(median "${jobs[@]}") ms; goal <= $goal ms)"
  say "  peak memory with the $label file: $r MiB; its float copy $copy MiB: $((r - copy)) MiB above it"
}

# CPU time (the scheduler's own nanoseconds) and context switches per thread over 20 s of
# idling.
thread_figures() {
  for t in /proc/$1/task/*; do
    echo "$(basename "$t") $(tr ' ' _ <"$t/comm") $(awk '/ctxt_switches/ {s += $2} END {print s}' "$t/status") $(cut -d' ' -f1 "$t/schedstat")"
  done | sort
}
idle_check() {
  sleep 3
  thread_figures "$app" >"$work/idle0"
  sleep 20
  thread_figures "$app" >"$work/idle1"
  # Threads by name (UI is the main thread; "orvantel" the others; llvmpipe-N are Mesa's software renderer).
  join "$work/idle0" "$work/idle1" |
    awk -v pid="$app" '{name = $1 == pid ? "UI" : $2; sub(/-[0-9]+$/, "", name); print name, $6 - $3, $7 - $4}' >"$work/idle"
  say "idle CPU over 20 s with the one-hour file open: $(awk '{s += $3} END {printf "%.3f s", s / 1e9}' "$work/idle") (goal < 0.05 s)"
  awk '{n[$1]++; w[$1] += $2; c[$1] += $3} END {for (k in n) if (w[k] > 0 || c[k] > 0)
         printf "  %s (%d threads): %.1f wake-ups/s, %.1f ms\n", k, n[k], w[k] / 20, c[k] / 1e6}' "$work/idle" |
    sort | tee -a "$report"
}

if want load; then
load_runs "$hour" one-hour 2000 $((3600 * 48000 * 2 * 4 / 1048576))
load_runs "$two" two-hour 4000 $((7200 * 48000 * 2 * 4 / 1048576))
fi

# ---- normalise, undo, undo disk -------------------------------------------------------------

if want edits; then
launch edits "$hour"
wait_line "Job .*: done in" 1 300 >/dev/null
focus
norm=() norm_job=() undo=()
for i in 1 2 3; do
  keys ctrl+a ctrl+shift+n
  sleep 6  # the dialog measures the whole file as it opens
  profile_start "normalise$i"
  t0=$(now_ms)
  keys Return
  t1=$(wait_line "Job .*: done in" $((i + 1)) 120)
  profile_stop
  norm+=($((t1 - t0)))
  norm_job+=($(job_ms))
done
sleep 1
spill=$(du -sm "$run/cache" | cut -f1)
spill_files=$(find "$run/cache" -name '*.raw' | wc -l)
for i in 1 2 3; do
  profile_start "undo$i"
  t0=$(now_ms)
  keys ctrl+z
  t1=$(wait_line "Undo of" "$i" 120)
  profile_stop
  undo+=("$((t1 - t0))/$(grep -o 'Undo of .* in [0-9]* ms' "$log" | tail -1 | grep -o '[0-9]* ms' | tr -dc 0-9)")
done
redo=()
for i in 1 2 3; do
  t0=$(now_ms)
  keys ctrl+y
  t1=$(wait_line "Redo of" "$i" 120)
  redo+=("$((t1 - t0))/$(grep -o 'Redo of .* in [0-9]* ms' "$log" | tail -1 | grep -o '[0-9]* ms' | tr -dc 0-9)")
done
say "normalise the one-hour file (Apply to done): $(median "${norm[@]}") ms (runs: ${norm[*]}; the job from its start: ${norm_job[*]} ms; goal <= 2000 ms)"
say "undo of that whole-file edit (keys to done / in the program): ${undo[*]} ms, newest step first (goal <= 500 ms)"
say "redo of the three after that (keys to done / in the program): ${redo[*]} ms, oldest step first"
say "disk used by undo after three whole-file edits: $spill MiB in $spill_files spill files (the source as float: $((3600 * 48000 * 2 * 4 / 1048576)) MiB)"
stop_app
left=$(find "$run/cache" -name '*.raw' | wc -l)
say "  spill files left after closing: $left; peak memory during the edits: $(max_rss_mib) MiB"
fi

# ---- save as FLAC beside flac -5 ------------------------------------------------------------

if want save; then
# The program and flac -5 take turns, so that both see the same load on a shared machine; the
# peer encodes the very samples the program saved (decoded from the program's first file).
saves=() peer16=() peer_same=()
out=$work/saved.flac
for i in 1 2 3; do
  rm -f "$out"
  extra_env="ORVL_SAVE_TO=$out" launch "save$i" "$hour"
  wait_line "Job .*: done in" 1 300 >/dev/null
  focus
  keys ctrl+shift+s
  sleep 1  # the export options dialog
  t0=$(now_ms)
  keys Return
  t1=$(wait_line "Saved: " 1 300)
  saves+=($((t1 - t0)))
  stop_app
  [ -f "$work/saved.wav" ] || flac -s -d -f -o "$work/saved.wav" "$out"
  t0=$(now_ms); flac -s -5 -f -o "$work/peer.flac" "$work/saved.wav"; t1=$(now_ms)
  peer_same+=($((t1 - t0)))
  t0=$(now_ms); flac -s -5 -f -o "$work/peer16.flac" "$hour"; t1=$(now_ms)
  peer16+=($((t1 - t0)))
done
bits=$(soxi -b "$out" 2>/dev/null || echo '?')
s=$(median "${saves[@]}") p=$(median "${peer_same[@]}")
say "save the one-hour file as FLAC ($bits-bit, level 5, Enter in the export dialog to saved): $s ms (runs: ${saves[*]}); flac -5 on the same samples: $p ms (runs: ${peer_same[*]}), on the 16-bit source: $(median "${peer16[@]}") ms; ratio $(awk -v a="$s" -v b="$p" 'BEGIN {printf "%.2f", a / b}') (goal <= 1.10)"
rm -f "$work/saved.wav" "$work/peer.flac" "$work/peer16.flac"
fi

# ---- frame times ----------------------------------------------------------------------------

# frames LABEL: the mean frame time of each kind since the mark in the log. The program logs
# running totals every 120 frames of a kind, so the figures since the mark are the difference of
# the last line before it and the last line after it (the maximum is the largest seen so far).
frame_mark() { mark=$(wc -l <"$log"); }
frames() {
  local label=$1
  for kind in "GPU only" "with Cairo"; do
    local before after
    before=$(head -n "$mark" "$log" | grep -o "Frame time $kind.*" | tail -1 || true)
    after=$(grep -o "Frame time $kind.*" "$log" | tail -1 || true)
    if [ -z "$after" ] || [ "$before" = "$after" ]; then
      say "  $label, $kind: fewer than 120 such frames"
      continue
    fi
    echo "${before:-none}|$after" | awk -F'|' -v label="$label" -v kind="$kind" '
      function f(s, key,   a) { if (!match(s, key " [0-9.]+")) return 0; a = substr(s, RSTART + length(key) + 1, RLENGTH - length(key) - 1); return a + 0 }
      function n(s,   a) { if (!match(s, /\(([0-9]+) frames/)) return 0; a = substr(s, RSTART + 1, RLENGTH - 8); return a + 0 }
      { n1 = n($1); n2 = n($2); m = (f($2, "mean") * n2 - f($1, "mean") * n1) / (n2 - n1)
        printf "  %s, %s: mean %.2f ms over %d frames, max so far %.1f ms\n", label, kind, m, n2 - n1, f($2, "max") }' |
      tee -a "$report"
  done
}

if want frames; then
extra_env="ORVL_PERF=1" launch frames "$hour"
wait_line "Job .*: done in" 1 300 >/dev/null
focus
keys ctrl+plus ctrl+plus ctrl+plus ctrl+plus ctrl+plus ctrl+plus ctrl+plus ctrl+plus
sleep 1
# Each scene lasts about 15 s; the pointer keeps moving so that frames keep coming.
frame_mark
keys space
sleep 15
keys space
frames "playing with follow on"
sleep 1
frame_mark
xdotool mousemove --window "$win" 700 500
until=$(($(now_ms) + 15000))
while [ "$(now_ms)" -lt "$until" ]; do xdotool click --window "$win" 5; done
sleep 1
frames "scrolling (mouse wheel)"
keys F10 Right Right Right Right Down Return
sleep 1
frame_mark
until=$(($(now_ms) + 15000))
i=0
while [ "$(now_ms)" -lt "$until" ]; do
  i=$((i + 1))
  xdotool mousemove --window "$win" $((400 + i * 7 % 600)) $((300 + i * 3 % 300))
done
sleep 1
import -window root "$build/editor_goals_eq.png" 2>/dev/null || true
frames "equaliser dialog open (pointer moving)"
stop_app
fi
say "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) (report in $report; the equaliser screenshot in $build/editor_goals_eq.png)"
