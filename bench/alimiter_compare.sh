#!/usr/bin/env bash
# For orientation: the lookahead limiter's cost against ffmpeg's alimiter on the same
# 10-minute 48 kHz stereo file (pink noise normalised to -0.5 dBFS, made by sox).
# alimiter runs with the standard preset's settings (+14 dB in, -0.3 dB limit, 1 ms attack,
# 60 ms release, no auto level); its decode-only run is subtracted.
# Usage: bench/alimiter_compare.sh [BUILD_DIR (build)] [WORK_DIR (BUILD_DIR/bench-data)]
set -euo pipefail
build=${1:-build}
work=${2:-$build/bench-data}
bench=$build/bench/bench_limiter_fxrack
[ -x "$bench" ] || { echo "build $bench first (-DORVL_BENCH=ON)" >&2; exit 1; }
mkdir -p "$work"
wav=$work/tenmin.wav
raw=$work/tenmin.f32
[ -s "$wav" ] || sox -n -r 48000 -c 2 -b 24 "$wav" synth 600 pinknoise norm -0.5
[ -s "$raw" ] || sox "$wav" -t raw -e floating-point -b 32 "$raw"

alimiter="alimiter=level_in=5.0119:limit=0.96605:attack=1:release=60:level=0"
hyperfine -N --warmup 1 --runs 3 --export-json "$work/alimiter.json" \
  -n alimiter "ffmpeg -nostdin -v error -i $wav -af $alimiter -f null -" \
  -n decode "ffmpeg -nostdin -v error -i $wav -f null -" \
  -n lim "$bench --raw $raw lpreset_max"
"$bench" --raw "$raw" lpreset_max
python3 - "$work/alimiter.json" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
filt = r["alimiter"] - r["decode"]
print(f"alimiter {filt:.2f} s (after {r['decode']:.2f} s of decoding), lim {r['lim']:.2f} s:"
      f" lim costs {r['lim'] / filt:.1f}x alimiter")
PY
