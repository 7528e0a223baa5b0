#!/usr/bin/env bash
# Whole-command comparisons in one run: "orvantel --info" against ffmpeg's ebur128 pass on a
# 10-minute stereo file, and rubberband's time stretch of one minute (to set beside
# bench_ops_tempo's BM_ChangeTempo, which stretches with the program's own code).
# Usage: bench/console_compare.sh BUILD_DIR   (needs sox, ffmpeg, hyperfine, rubberband-cli)
set -euo pipefail
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 48000 -c 2 -b 16 "$work/ten.wav" synth 600 pinknoise vol 0.3
sox -n -r 44100 -c 2 -b 16 "$work/one.wav" synth 60 pinknoise vol 0.3
hyperfine -w 1 -r 5 -N \
  -n "orvantel --info" "$build/orvantel --info $work/ten.wav" \
  -n "ffmpeg ebur128" "ffmpeg -hide_banner -loglevel error -i $work/ten.wav -af ebur128 -f null -"
if command -v rubberband >/dev/null; then
  hyperfine -w 1 -r 3 -N -n "rubberband 120->128 BPM, 1 min" "rubberband -q -T 1.0666667 $work/one.wav $work/out.wav"
fi
