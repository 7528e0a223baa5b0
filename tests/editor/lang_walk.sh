#!/bin/bash
# The interface walk in every language: the real program under its own Xvfb and private folders
# opens every menu, the context menu, the language grid and every dialog, with the text layout
# check on, and the CLIP, OVERLAP and other findings are gathered per language.
#
#   tests/editor/lang_walk.sh BUILD_DIR [OUT_DIR] [LANG...]
#
# Without languages every table in settings/lang is walked. JOBS (default 6) runs walks side by
# side; SHOTS=1 walks only a dialog, held open, and saves a screenshot per language of it. Exits 1 when any finding
# is left, 2 when a walk did not finish. ORVL_BIN names another program than BUILD_DIR/orvantel.
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: lang_walk.sh BUILD_DIR [OUT_DIR] [LANG...]}" && pwd)
out=${2:-$build/lang_walk}
shift $(( $# >= 2 ? 2 : 1 ))
jobs=${JOBS:-6}
bin=${ORVL_BIN:-$build/orvantel}
[ -x "$bin" ] || { echo "no program at $bin" >&2; exit 2; }
[ -x /usr/bin/Xvfb ] || { echo "no Xvfb" >&2; exit 2; }
langs=("$@")
if [ ${#langs[@]} -eq 0 ]; then
  for f in "$here"/settings/lang/*.txt; do
    c=$(basename "$f" .txt)
    [ "$c" = languages ] || langs+=("$c")
  done
fi
mkdir -p "$out"

# A file opened through the open command (answered by ORVL_OPEN), then the menus and the dialogs,
# with a selection, a marker and a clipboard, so that every dialog that needs audio opens.
menus="menu:0,menu:1,menu:2,menu:3,menu:4,menu:5,menu:6,menu:7,menu:8,menu:9,context,lang"
dialogs="cmd:cmd.gen_tone,cmd:cmd.gen_noise,cmd:cmd.gen_silence,selall,mark,cmd:cmd.copy,cmd:cmd.gain"
dialogs+=",cmd:cmd.normalize,cmd:cmd.fade_dialog,cmd:cmd.insert_silence,cmd:cmd.paste_mix_dlg,cmd:cmd.stats"
dialogs+=",cmd:cmd.tempo,cmd:cmd.resample,cmd:cmd.mark_clear,cmd:cmd.about,cmd:cmd.settings"
shot_step=cmd:cmd.gen_tone
shot_views=$(printf "$shot_step,%.0s" $(seq 24))

walk_one() {
  local code=$1 dir=$out/$1 views="load,selall,$menus,$dialogs"
  rm -rf "$dir" && mkdir -p "$dir/config" "$dir/cache" "$dir/home"
  sox -n -r 48000 -c 2 -b 16 "$dir/tone.wav" synth 1 sine 440 2>/dev/null
  local fifo=$dir/displayfd
  mkfifo "$fifo"
  Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset 9>"$fifo" 2>"$dir/xvfb.log" &
  local xpid=$!
  local num
  read -r num <"$fifo"
  rm -f "$fifo"
  [ "${SHOTS:-0}" = 1 ] && views="$shot_views"
  env -u SDL_VIDEODRIVER DISPLAY=":$num" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
    HOME="$dir/home" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" ORVL_NO_BROWSER=1 ORVL_NO_PORTAL=1 ORVL_LANG="$code" ORVL_OPEN="$dir/tone.wav" \
    ORVL_TEST_VIEWS="$views" ORVL_TEXTCHECK="$dir/check.txt" \
    timeout 120 "$bin" >"$dir/run.log" 2>&1 &
  local apid=$!
  if [ "${SHOTS:-0}" = 1 ]; then
    for _ in $(seq 200); do
      n=$(grep -c "^== $shot_step" "$dir/check.txt" 2>/dev/null)
      [ "${n:-0}" -ge 8 ] && break
      sleep 0.1
    done
    DISPLAY=":$num" import -window root "$out/shot_$code.png" 2>>"$dir/run.log"
  fi
  wait "$apid"
  echo $? >"$dir/rc"
  kill "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
}

running=0
for code in "${langs[@]}"; do
  walk_one "$code" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

status=0
: >"$out/summary.txt"
for code in "${langs[@]}"; do
  dir=$out/$code
  if [ "$(cat "$dir/rc" 2>/dev/null)" != 0 ] || ! grep -q '^== end$' "$dir/check.txt" 2>/dev/null; then
    echo "$code: walk did not finish (rc $(cat "$dir/rc" 2>/dev/null))" >>"$out/summary.txt"
    status=2
    continue
  fi
  grep -v '^== \|^DISABLED' "$dir/check.txt" | awk '!seen[$0]++' | sed "s/^/$code: /" >>"$out/summary.txt"
  grep -h '^DISABLED' "$dir/check.txt" | sed "s/^/$code: /" >"$dir/disabled.txt"
done
if [ -s "$out/summary.txt" ] && [ "$status" = 0 ]; then status=1; fi
cat "$out/summary.txt"
echo "${#langs[@]} languages walked; findings in $out/summary.txt"
exit "$status"
