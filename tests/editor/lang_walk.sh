#!/bin/bash
# The interface walk in every language: the real program under its own Xvfb and private folders
# opens every menu, the context menu, the language grid and every command that opens a dialog,
# with the text layout check on, and the CLIP, OVERLAP and other findings are gathered per
# language, with a picture of every step.
#
#   tests/editor/lang_walk.sh BUILD_DIR [OUT_DIR] [LANG...]
#
# Without languages every table in settings/lang is walked. WALK_CMDS lists the keys of the
# commands that open a dialog (comma-separated); without it they are asked of the dialog tests
# (WalkCommands in tests/dialogs), which find them by running the command table. JOBS (default
# 6) runs walks side by side; SHOTS=0 takes no pictures (else OUT_DIR/<lang>/shots/NN_step.png);
# SUMMARY names the findings file (default OUT_DIR/summary.txt). Exits 1 when a text is cut or
# overlaps another (CLIP, OVERLAP; the other findings, such as ELLIPSIS, are listed only), 2 when a
# walk did not finish (a crash, a hang, no "== end"), 3 when pictures are on and a step has none
# (listed as NOPICTURE). ORVL_BIN names another program than
# BUILD_DIR/orvantel. The fonts are the machine's unless FONTCONFIG_FILE names others (the ctest
# shards, tests/dialogs/lang_walk_test.cpp, pin them).
set -u
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: lang_walk.sh BUILD_DIR [OUT_DIR] [LANG...]}" && pwd)
out=${2:-$build/lang_walk}
shift $(( $# >= 2 ? 2 : 1 ))
jobs=${JOBS:-6}
shots=${SHOTS:-1}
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
summary=${SUMMARY:-$out/summary.txt}

cmds=${WALK_CMDS:-}
if [ -z "$cmds" ]; then
  list=$out/commands.txt
  LANG_WALK_LIST="$list" "$build/tests/test_dialogs" --gtest_filter=WalkCommands.FoundInTheCommandTable >"$out/commands.log" 2>&1 ||
    { echo "the dialog commands could not be found (see $out/commands.log)" >&2; exit 2; }
  cmds=$(cat "$list")
fi
[ -n "$cmds" ] || { echo "no dialog commands" >&2; exit 2; }

# A file opened through the open command (answered by ORVL_OPEN), all selected, a marker, the
# selection copied and taken as noise profile: the state in which WalkCommands found the dialogs.
# Save-as is answered by ORVL_SAVE_TO, so that its export options open.
setup="load,selall,mark,cmd:cmd.copy,cmd:cmd.noise_profile"
menus="menu:0,menu:1,menu:2,menu:3,menu:4,menu:5,menu:6,menu:7,menu:8,menu:9,context,lang"
dialogs="cmd:${cmds//,/,cmd:}"

# Pictures of the steps: with pictures on, every step after the first (load) runs twice in a row,
# and the window is grabbed while the second run shows what the first one already drew (each run
# stays on screen at least 150 ms). The program is held (SIGSTOP) while its window is grabbed, so
# that on a busy machine the next step cannot overtake a slow grab; a step that had already moved
# on when the program was held goes without picture.
shoot_steps() { # dir display pid-of-timeout-running-the-program
  local dir=$1 display=$2 apid=$3 seen=0 n wid="" name shot prog=""
  mkdir -p "$dir/shots"
  while kill -0 "$apid" 2>/dev/null; do
    [ -n "$prog" ] || prog=$(pgrep -P "$apid" | head -1)
    [ -n "$wid" ] || wid=$(DISPLAY=":$display" xdotool search --onlyvisible --class orvantel 2>/dev/null | head -1)
    n=$(grep -c '^== ' "$dir/check.txt" 2>/dev/null)
    if [ -n "$prog" ] && [ "${n:-0}" -gt "$seen" ] && [ "${n:-0}" -gt 1 ] && [ $((n % 2)) = 1 ]; then
      seen=$n
      name=$(grep '^== ' "$dir/check.txt" | sed -n "${n}p" | cut -c4- | tr -c 'A-Za-z0-9._\n-' '_')
      shot=$dir/shots/$(printf %02d $((n / 2)))_$name.ppm
      kill -STOP "$prog" 2>/dev/null
      [ -n "$wid" ] || wid=$(DISPLAY=":$display" xdotool search --onlyvisible --class orvantel 2>/dev/null | head -1)
      if [ -n "$wid" ] && [ "$(grep -c '^== ' "$dir/check.txt")" = "$n" ]; then
        DISPLAY=":$display" timeout 10 import -window "$wid" -depth 8 "$shot" 2>/dev/null
      fi
      kill -CONT "$prog" 2>/dev/null
    fi
    sleep 0.02
  done
  for f in "$dir"/shots/*.ppm; do
    [ -e "$f" ] || continue
    convert "$f" -define png:compression-level=6 "${f%.ppm}.png" && rm -f "$f"
  done
}

walk_one() {
  local code=$1 dir=$out/$1 views="$setup,$menus,$dialogs"
  [ "$shots" = 1 ] && views="load,$(echo "${views#load,}" | sed 's/[^,]*/&,&/g')"
  rm -rf "$dir" && mkdir -p "$dir/config" "$dir/cache" "$dir/home"
  sox -n -r 48000 -c 2 -b 16 "$dir/tone.wav" synth 1 sine 440 2>/dev/null
  local fifo=$dir/displayfd
  mkfifo "$fifo"
  Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset 9>"$fifo" 2>"$dir/xvfb.log" &
  local xpid=$!
  local num
  read -r num <"$fifo"
  rm -f "$fifo"
  env -u SDL_VIDEODRIVER DISPLAY=":$num" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" \
    HOME="$dir/home" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" ORVL_NO_BROWSER=1 ORVL_NO_PORTAL=1 ORVL_LANG="$code" \
    ORVL_OPEN="$dir/tone.wav" ORVL_SAVE_TO="$dir/out.flac" ORVL_TEST_VIEWS="$views" ORVL_TEXTCHECK="$dir/check.txt" \
    timeout 300 "$bin" >"$dir/run.log" 2>&1 &
  local apid=$! spid=""
  if [ "$shots" = 1 ]; then
    shoot_steps "$dir" "$num" "$apid" &
    spid=$!
  fi
  wait "$apid"
  echo $? >"$dir/rc"
  [ -z "$spid" ] || wait "$spid"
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
: >"$summary"
for code in "${langs[@]}"; do
  dir=$out/$code
  if [ "$(cat "$dir/rc" 2>/dev/null)" != 0 ] || ! grep -q '^== end$' "$dir/check.txt" 2>/dev/null; then
    echo "$code: walk did not finish (rc $(cat "$dir/rc" 2>/dev/null))" >>"$summary"
    status=2
    continue
  fi
  grep -v '^== \|^DISABLED' "$dir/check.txt" | awk '!seen[$0]++' | sed "s/^/$code: /" >>"$summary"
  grep -h '^DISABLED' "$dir/check.txt" | sed "s/^/$code: /" >"$dir/disabled.txt"
  if [ "$shots" = 1 ]; then
    # Every step after the first ran twice; its picture is named by its number and name.
    missing=$(grep '^== ' "$dir/check.txt" | cut -c4- | awk 'NR > 1 && NR % 2 == 1 && $0 != "end" {
        name = $0; gsub(/[^A-Za-z0-9._-]/, "_", name); printf "%02d_%s\n", (NR - 1) / 2, name }' |
      while read -r shot; do [ -s "$dir/shots/$shot.png" ] || echo "$shot"; done)
    if [ -n "$missing" ]; then
      echo "$missing" | sed "s/^/$code: NOPICTURE\t/" >>"$summary"
      [ "$status" != 0 ] || status=3
    fi
  fi
done
if grep -q $'^[^:]*: \\(CLIP\\|OVERLAP\\)\t' "$summary" && [ "$status" = 0 ]; then status=1; fi
cat "$summary"
echo "${#langs[@]} languages walked; findings in $summary"
exit "$status"
