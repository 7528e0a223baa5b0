#!/usr/bin/env bash
# Seeds for fuzz_codec_load: one tiny file of every kind the reader knows, into the folder $1.
# A tool that is missing leaves its seeds out.
set -u
out=${1:?usage: seeds_codec_load.sh CORPUS_DIR}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1

tone="aevalsrc=exprs=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t):s=8000:d=0.05"
six="aevalsrc=exprs=0.1|0.2|0.3*sin(2*PI*100*t)|0.1|0.2|0.3:c=5.1:s=8000:d=0.02"
ff() { ffmpeg -v error -y "$@" </dev/null; }
if command -v ffmpeg >/dev/null; then
  ff -f lavfi -i "$tone" -c:a pcm_s16le s16.wav
  ff -f lavfi -i "$tone" -ac 1 -c:a pcm_u8 u8.wav
  ff -f lavfi -i "$tone" -c:a pcm_s24le s24.wav
  ff -f lavfi -i "$tone" -c:a pcm_f32le f32.wav
  ff -f lavfi -i "$tone" -ac 1 -c:a pcm_f64le f64.wav
  ff -f lavfi -i "$tone" -c:a pcm_s16le -rf64 always rf64.wav
  ff -f lavfi -i "$tone" -ac 1 -c:a pcm_s16le -rf64 always bw64.wav && printf BW64 | dd of=bw64.wav conv=notrunc status=none
  ff -f lavfi -i "$tone" -c:a pcm_s16le s16.w64
  ff -f lavfi -i "$tone" -c:a pcm_f32le f32.w64
  ff -f lavfi -i "$tone" -ac 1 -c:a pcm_s16be s16.aiff
  ff -f lavfi -i "$tone" -ac 1 -c:a pcm_s16le sowt.aifc
  ff -f lavfi -i "$six" -c:a pcm_s16le six.wav
  ff -f lavfi -i "$tone" -ac 1 -c:a flac ffmpeg.oga
  command -v sox >/dev/null && sox s16.wav -e floating-point -b 32 f32.aifc
  command -v flac >/dev/null && flac -s -f --no-padding s16.wav -o s16.flac 2>/dev/null && flac -s -f --no-padding --ogg s16.wav -o s16.oga 2>/dev/null &&
    flac -s -f --no-padding six.wav -o six.flac 2>/dev/null
  command -v oggenc >/dev/null && oggenc -Q -q -1 s16.wav -o s16.ogg 2>/dev/null
  command -v opusenc >/dev/null && opusenc --quiet --bitrate 6 s16.wav s16.opus 2>/dev/null
  command -v lame >/dev/null && { lame --quiet -b 8 s16.wav s16.mp3 && lame --quiet -b 8 --id3v2-only --tt x s16.wav id3.mp3; } 2>/dev/null
  # Cue points with labels, in front of a small data chunk.
  printf 'RIFF\x6a\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00cue \x1c\x00\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00data\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00LIST\x12\x00\x00\x00adtllabl\x06\x00\x00\x00\x01\x00\x00\x00a\x00data\x08\x00\x00\x00\x01\x00\x02\x00\x03\x00\x04\x00' >cue.wav
fi
for f in *; do
  [ -f "$f" ] && [ -s "$f" ] && cp "$f" "$out/seed-$f"
done
exit 0
