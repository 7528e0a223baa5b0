#!/usr/bin/env bash
# The effect dialogs in the whole program under a private X server (Xvfb) and a private sound
# server: for each dialog, a 60 s 48 kHz stereo file opened from the command line, all of it
# selected, the dialog opened from its menu and its preview started with a click, then the
# frame times "GPU only" and "with Cairo" that ORVL_PERF logs over 30 s of preview with the
# meters moving (the mean over those frames, and the longest frame since the start). Then the
# worst and mean 1024-frame block of each dialog's live chain against the 21.3 ms deadline
# (bench_fxchain_denoise, BM_LiveWorstBlock), and the tube rack's own block figures. A picture of
# each measured window is left as BUILD_DIR/fx-dialogs-window-NAME.png.
# Usage: bench/fx_dialogs_window.sh BUILD_DIR   (needs Xvfb, xdotool, sox, pulseaudio)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
xpid=""
app=""
own_sound=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  [ -n "$own_sound" ] && services_stop
  rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${PULSE_SERVER:-}" ]; then
  source "$here/.ci/services.sh"
  services_start >/dev/null
  own_sound=1
fi
source "$(dirname "$0")/x_display.sh"
start_xvfb 1920x1080x24
sox -n -r 48000 -c 2 -b 16 "$work/take.wav" synth 60 pinknoise vol 0.3

start() {
  local name=$1
  mkdir -p "$work/$name/home"
  log="$work/$name/config/Orvantel/Orvantel.log"
  XDG_CONFIG_HOME="$work/$name/config" XDG_CACHE_HOME="$work/$name/cache" HOME="$work/$name/home" \
    ORVL_NO_BROWSER=1 ORVL_NO_PORTAL=1 ORVL_LANG=en ORVL_PERF=1 "$build/orvantel" "$work/take.wav" &
  app=$!
  local until=$((SECONDS + 20))
  while [ "$SECONDS" -le "$until" ]; do grep -qs "Loaded: " "$log" && return 0; sleep 0.05; done
  echo "no file loaded"; return 1
}
stop() { kill "$app"; wait "$app" 2>/dev/null || true; app=""; }
key() { xdotool key --window "$w" --delay 40 "$@"; }

# "mean ... max ... (n frames)" lines of one kind: the mean over the frames after the first line
# seen at the mark, and the last line's max.
window_figures() {
  local kind=$1 from=$2
  tail -c +"$((from + 1))" "$log" | grep "Frame time $kind" | awk -v kind="$kind" '
    { mean = $(NF-6); max = $(NF-3); n = $(NF-1); sub(/^\(/, "", n) }
    NR == 1 { m0 = mean; n0 = n }
    { m1 = mean; n1 = n; mx = max }
    END {
      if (NR < 2) { print "  " kind ": fewer than two reports (" kind " frames are logged every 120)"; exit }
      printf "  %-10s mean %.2f ms over %d frames, longest since start %.2f ms\n", kind, (m1 * n1 - m0 * n0) / (n1 - n0), n1 - n0, mx
    }'
}

# name, menu index (Effects 4, Process 3), downs, card width and height
# "none" is playback of the same selection without a dialog, for comparison.
dialogs="none 0 0 0 0
equaliser 4 1 960 600
tube 4 2 1080 590
limiter 4 3 1080 560
effects-rack 4 4 1160 680
noise-reduction 3 12 820 590"

echo "Frame times with each effect dialog previewing (ORVL_PERF); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
while read -r name menu downs cw ch; do
  start "$name"
  w=$(xdotool search --sync --onlyvisible --pid "$app" --class orvantel | head -1)
  geometry=$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
  read -r ww wh <<<"$geometry"
  sleep 1
  key ctrl+a
  if [ "$name" = none ]; then
    key space
  else
    key F10
    for _ in $(seq 1 "$menu"); do key Right; done
    for _ in $(seq 1 "$downs"); do key Down; done
    key Return
    sleep 1
    # The preview button of the centred card, in window pixels.
    read -r px py < <(awk -v w="$ww" -v h="$wh" -v cw="$cw" -v ch="$ch" 'BEGIN {
      s = h / 840 < w / 1360 ? h / 840 : w / 1360; if (s < 0.9) s = 0.9; if (s > 1.6) s = 1.6
      lw = w / s; lh = h / s; if (cw > lw - 20) cw = lw - 20; if (ch > lh - 20) ch = lh - 20
      cx = int(0.5 * (lw - cw) + 0.5); cy = int(0.5 * (lh - ch) + 0.5)
      printf "%d %d\n", (cx + 48) * s, (cy + ch - 40) * s }')
    xdotool mousemove --window "$w" "$px" "$py" click 1
  fi
  sleep 2
  mark=$(stat -c %s "$log")
  sleep "${ORVL_BENCH_SECONDS:-30}"
  echo "$name:"
  window_figures "GPU only" "$mark"
  window_figures "with Cairo" "$mark"
  import -window "$w" "$build/fx-dialogs-window-$name.png" 2>/dev/null || true
  stop
done <<<"$dialogs"

echo
echo "Worst and mean 1024-frame block of each dialog's live chain (deadline 21.33 ms):"
"$build/bench/bench_fxchain_denoise" --benchmark_filter=BM_LiveWorstBlock 2>/dev/null |
  awk '/BM_LiveWorstBlock/ {
    for (i = 1; i <= NF; ++i) {
      if ($i ~ /^worst_block_ms=/) { split($i, a, "="); worst = a[2] }
      if ($i ~ /^mean_block_ms=/) { split($i, b, "="); mean = b[2] }
    }
    label = $NF
    printf "  %-8s worst %s ms (%.0f %%), mean %s ms\n", label, worst, 100 * worst / 21.333, mean
  }'
echo
echo "The tube rack alone (bench_eq_tube):"
"$build/bench/bench_eq_tube" --benchmark_filter=Tube 2>/dev/null | grep BM_ | sed 's/^/  /'
