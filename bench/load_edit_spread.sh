#!/usr/bin/env bash
# The spread of the long-file figures over many runs, two or more programs side by side (they take
# turns, the order rotated every run, so that all see the same load): loading the one-hour 16-bit and the
# two-hour float WAV until drawn; three whole-file normalisations of the one-hour file and the
# undo of each (the older steps are read back from disk); and three pastes of a 10-minute clipboard
# at the end of a 10-minute file, each timed as the UI thread's CPU time (user + kernel) from the
# key until the window is idle again, with the page faults it took.
# Usage: [RUNS=10] bench/load_edit_spread.sh PROGRAM_A PROGRAM_B [PROGRAM_C ...]
#   AUDIO_DIR (default build/bench-audio, shared with editor_goals.sh) holds the test files; they
#   are made there when missing. The report goes to standard output and $REPORT (default
#   load_edit_spread.txt in the current folder): min / median / max of every figure per program,
#   the programs named A, B, C … in the order given.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: [RUNS=10] $0 PROGRAM_A PROGRAM_B [PROGRAM_C ...]" >&2; exit 2; }
progs=() names=()
letters=ABCDEFGHIJ
for p in "$@"; do progs+=("$(realpath "$p")"); names+=("${letters:${#names[@]}:1}"); done
runs=${RUNS:-10}
audio_dir=${AUDIO_DIR:-$src/build/bench-audio}
report=${REPORT:-$PWD/load_edit_spread.txt}
work=$(mktemp -d)
. "$src/bench/editor_driver.sh"

mkdir -p "$audio_dir"
hour=$audio_dir/hour.wav two=$audio_dir/twohour-float.wav ten=$audio_dir/ten.wav
[ -s "$hour" ] || sox -n -r 48000 -c 2 -b 16 "$hour" synth 3600 pinknoise vol 0.3
[ -s "$two" ] || sox -n -r 48000 -c 2 -e floating-point -b 32 "$two" synth 7200 pinknoise vol 0.3
[ -s "$ten" ] || sox -n -r 48000 -c 2 -b 16 "$ten" synth 600 pinknoise vol 0.3

source "$src/bench/x_display.sh"
start_xvfb 1600x1000x24
services_start >/dev/null
: >"$report"
for i in "${!progs[@]}"; do say "${names[$i]}: ${progs[$i]}"; done
say "$runs runs, $(nproc) cores, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg)"

# Figures as lines "PROGRAM FIGURE VALUE" in $work/figures.
record() { echo "$1 $2 $3" >>"$work/figures"; }

# The UI thread's CPU time in ms (utime + stime, clock ticks) and its minor faults so far.
ui_cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{print int(($14 + $15) * 1000 / hz)}' "/proc/$app/task/$app/stat"; }
ui_faults() { awk '{print $10}' "/proc/$app/task/$app/stat"; }
# Waits until the UI thread has used no CPU for half a second (the window is idle again).
settle() {
  local a b
  a=$(ui_cpu_ms)
  while sleep 0.5; b=$(ui_cpu_ms); [ "$b" != "$a" ]; do a=$b; done
}

one_run() {
  local p=$1 bin=$2 t0 t1
  app_bin=$bin
  for f in hour two; do
    local file=$hour
    [ $f = two ] && file=$two
    t0=$(now_ms)
    launch "load-$p" "$file"
    t1=$(wait_line "Job .*: done in" 1 300)
    record "$p" "load_${f}_ms" $((t1 - t0))
    record "$p" "load_${f}_job_ms" "$(job_ms)"
    if [ $f = two ]; then
      stop_app
      continue
    fi
    # Whole-file edits on the loaded hour, then their undos, newest first.
    focus
    for i in 1 2 3; do
      keys ctrl+a ctrl+shift+n
      sleep 6  # the dialog measures the whole file as it opens
      t0=$(now_ms)
      keys Return
      t1=$(wait_line "Job .*: done in" $((i + 1)) 120)
      record "$p" "normalise${i}_ms" $((t1 - t0))
    done
    sleep 1
    for i in 1 2 3; do
      keys ctrl+z
      wait_line "Undo of" "$i" 120 >/dev/null
      record "$p" "undo${i}_ms" "$(grep -o 'Undo of .* in [0-9]* ms' "$log" | tail -1 | grep -o '[0-9]* ms' | tr -dc 0-9)"
    done
    stop_app
  done
  launch "paste-$p" "$ten"
  wait_line "Job .*: done in" 1 300 >/dev/null
  focus
  keys ctrl+a ctrl+c
  settle
  for i in 1 2 3; do
    keys End
    settle
    local c0 f0
    c0=$(ui_cpu_ms) f0=$(ui_faults)
    keys ctrl+v
    settle
    record "$p" "paste${i}_ms" $(($(ui_cpu_ms) - c0))
    record "$p" "paste${i}_faults" $(($(ui_faults) - f0))
  done
  stop_app
}

for r in $(seq 1 "$runs"); do
  for k in "${!progs[@]}"; do
    i=$(((k + r) % ${#progs[@]}))
    one_run "${names[$i]}" "${progs[$i]}"
  done
  echo "run $r of $runs done, load average $(cut -d' ' -f1 /proc/loadavg)" >&2
done

say "figure: min / median / max of ${names[*]}, in turn"
for fig in $(awk '{print $2}' "$work/figures" | awk '!seen[$0]++'); do
  line="$fig:"
  for p in "${names[@]}"; do
    vals=$(awk -v p="$p" -v f="$fig" '$1 == p && $2 == f {print $3}' "$work/figures" | sort -g)
    line="$line | $p $(echo "$vals" | head -1) / $(median $vals) / $(echo "$vals" | tail -1)"
  done
  say "$line"
done
say "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
cp "$work/figures" "${report%.txt}.raw"
