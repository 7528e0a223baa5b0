#!/usr/bin/env bash
# The whole program under a private X server (Xvfb): time to the first frame with an empty
# session and with a one-hour 48 kHz stereo file named on the command line, CPU time over 20 s
# of idling with that file open, the frame times "GPU only" and "with Cairo" that ORVL_PERF
# logs at 1360x840 and 2720x1680 window sizes, and the peak memory with the file open.
# Usage: bench/shell_window.sh BUILD_DIR   (needs Xvfb, xdotool, sox)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
xpid=""
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/x_display.sh"
start_xvfb 3000x1900x24
sox -n -r 48000 -c 2 -b 16 "$work/hour.wav" synth 3600 pinknoise vol 0.3

# start NAME [args...]: the program with private folders; its pid in $app, its log in $log.
start() {
  local name=$1
  shift
  mkdir -p "$work/$name/home"
  log="$work/$name/config/Orvantel/Orvantel.log"
  XDG_CONFIG_HOME="$work/$name/config" XDG_CACHE_HOME="$work/$name/cache" HOME="$work/$name/home" \
    ORVL_NO_BROWSER=1 ORVL_NO_PORTAL=1 ORVL_PERF=1 "$build/orvantel" "$@" &
  app=$!
  for _ in $(seq 1 200); do grep -qs "First frame after" "$log" && return 0; sleep 0.05; done
  echo "no first frame"; return 1
}
stop() { kill "$app"; wait "$app" 2>/dev/null || true; app=""; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
window() { xdotool search --sync --onlyvisible --pid "$app" --class orvantel | head -1; }

start empty
grep -o "First frame after.*" "$log" | sed 's/^/empty session: /'
stop

start hour "$work/hour.wav"
grep -o "First frame after.*" "$log" | sed 's/^/one-hour file: /'
sleep 5  # the file loads in the background
t0=$(cpu_ticks)
sleep 20
t1=$(cpu_ticks)
echo "idle CPU over 20 s with the file open: $(awk -v a="$t0" -v b="$t1" -v hz="$(getconf CLK_TCK)" 'BEGIN{printf "%.3f s", (b-a)/hz}')"
grep VmHWM "/proc/$app/status" | sed 's/^/peak memory: /'
stop

for size in 1360x840 2720x1680; do
  start "perf$size"
  w=$(window)
  xdotool windowsize --sync "$w" "${size%x*}" "${size#*x}"
  # Pointer motion composes frames without a repaint; wheel steps repaint the cairo layers.
  for i in $(seq 1 400); do xdotool mousemove --window "$w" $((100 + i % 400)) 300; done
  for i in $(seq 1 130); do xdotool click --window "$w" 4; done
  sleep 1
  echo "$size:"
  grep -o "Frame time.*" "$log" | tail -2 | sed 's/^/  /'
  stop
done
