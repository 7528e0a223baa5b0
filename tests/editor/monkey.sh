#!/bin/bash
# A seeded monkey run against the real program: random keys (non-ASCII keysyms and dead keys
# among them), clicks, double and right clicks, drags, wheel turns and window resizes on a window
# with two open files, for a bounded time, under its own Xvfb with private folders and no desktop
# chooser (ORVL_NO_PORTAL; Save as goes to a fixed file in the run's folder).
#
#   tests/editor/monkey.sh BUILD_DIR
#
# MONKEY_SECONDS (default 300) bounds the run, MONKEY_SEED (default 1) picks the actions.
# Exits 1 on a sanitizer report, a crash, a hang (a key press the program does not log within
# MONKEY_PATIENCE seconds, default 90) or a window that is gone while the program runs. A quit
# the monkey itself clicked (the program ends with status 0 and logs "Quit") starts the program
# again. A slow start or a picture that cannot be taken never fails the run. The sound server is
# the one PULSE_SERVER names, if any. Pictures of the run: BUILD_DIR/monkey/shots/.
set -u
build=$(cd "${1:?usage: monkey.sh BUILD_DIR}" && pwd)
seconds=${MONKEY_SECONDS:-300}
seed=${MONKEY_SEED:-1}
patience=${MONKEY_PATIENCE:-90}
bin=${ORVL_BIN:-$build/orvantel}
out=$build/monkey
[ -x "$bin" ] || { echo "monkey: no program at $bin" >&2; exit 1; }
for tool in Xvfb xdotool sox; do
  command -v "$tool" >/dev/null || { echo "monkey: $tool missing" >&2; exit 1; }
done
rm -rf "$out" && mkdir -p "$out/config" "$out/cache" "$out/home" "$out/shots"
sox -n -r 48000 -c 2 -b 16 "$out/home/first.wav" synth 10 sine 220 sine 330 gain -6 2>/dev/null
sox -n -r 44100 -c 1 -b 24 "$out/home/second.flac" synth 4 pinknoise gain -12 2>/dev/null
log=$out/config/Orvantel/Orvantel.log

fifo=$out/displayfd
mkfifo "$fifo"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset 9>"$fifo" 2>"$out/xvfb.log" &
xpid=$!
read -r num <"$fifo"
rm -f "$fifo"
export DISPLAY=":$num"
apid=""
finish() {
  [ -z "$apid" ] || { kill -9 "$apid" 2>/dev/null; wait "$apid" 2>/dev/null; }
  kill "$xpid" 2>/dev/null
  wait "$xpid" 2>/dev/null
}
trap finish EXIT

runs=0
start_program() {
  runs=$((runs + 1))
  env -u SDL_VIDEODRIVER XDG_CONFIG_HOME="$out/config" XDG_CACHE_HOME="$out/cache" HOME="$out/home" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" ORVL_NO_PORTAL=1 ORVL_NO_BROWSER=1 ORVL_DEBUG_KEYS=1 \
    ORVL_SAVE_TO="$out/home/saved.flac" ORVL_LANG=en \
    "$bin" "$out/home/first.wav" "$out/home/second.flac" >"$out/run$runs.log" 2>&1 &
  apid=$!
  wid=""
  # A loaded machine may take long to show a sanitizer build's window; only its death counts.
  while kill -0 "$apid" 2>/dev/null; do
    wid=$(xdotool search --onlyvisible --class orvantel 2>/dev/null | head -1)
    if [ -n "$wid" ]; then
      # Without a window manager the keyboard focus is given by hand.
      xdotool windowfocus "$wid" 2>/dev/null
      return 0
    fi
    sleep 0.5
  done
  return 1
}

fail() {
  echo "monkey: FAILED after $((SECONDS - began)) s (seed $seed): $*"
  for f in "$out"/run*.log; do
    grep -q -E 'ERROR: (Address|Leak)Sanitizer|runtime error|terminate called|Aborted' "$f" && tail -n 60 "$f"
  done
  [ -f "$log" ] && tail -n 20 "$log"
  exit 1
}

reports() { grep -l -E 'ERROR: (Address|Leak)Sanitizer|runtime error:|terminate called' "$out"/run*.log 2>/dev/null; }

# The program is gone: a quit it was asked for (status 0 and "Quit" as the log's last line)
# starts it again; anything else is a crash.
ended() {
  wait "$apid"
  local rc=$?
  apid=""
  [ -n "$(reports)" ] && fail "sanitizer report in $(reports)"
  if [ "$rc" = 0 ] && [ "$(tail -n 1 "$log" 2>/dev/null | sed 's/^.* //')" = Quit ]; then
    echo "monkey: the program was quit at $((SECONDS - began)) s; starting it again"
    start_program || ended
    return
  fi
  fail "the program ended with status $rc"
}

keys_logged() { grep -a -c ' KEY ' "$log" 2>/dev/null || echo 0; }

# One key press the program must log within the patience (the frame loop still turns). A key
# the layout lacks would not do: xdotool lends it a spare key code that SDL does not know.
answers() {
  local before until
  before=$(keys_logged)
  xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key Shift_L 2>/dev/null  # on every layout; its press is logged and does nothing
  until=$((SECONDS + patience))
  while [ "$SECONDS" -lt "$until" ]; do
    [ "$(keys_logged)" -gt "$before" ] && return 0
    kill -0 "$apid" 2>/dev/null || return 0
    sleep 0.2
  done
  command -v gdb >/dev/null && timeout 60 gdb -batch -p "$apid" -ex "thread apply all bt 12" >"$out/hang.txt" 2>&1
  return 1
}

plain=(a b c d e f g h i j k l m n o p r s t u v x y z 0 1 5 9 space Return Tab BackSpace Delete Home End
  Left Right Up Down Page_Up Page_Down Insert Menu F1 F2 F3 F5 F9 F12 plus minus equal KP_Add KP_Subtract
  ctrl+a ctrl+c ctrl+v ctrl+x ctrl+z ctrl+y ctrl+shift+z ctrl+n ctrl+o ctrl+s ctrl+shift+s ctrl+Tab shift+Left
  shift+Right ctrl+plus ctrl+minus alt+f alt+e)
wide=(0xe4 0xf6 0xfc 0xdf 0xe9 0xe8 0xe7 0xf1 0xa3 0xa7 0xb0 0xbf 0xa1 0xc4 0xd6 0xdc 0xff 0xa0 shift+0xfc
  ctrl+0xa3 alt+0xe9 dead_acute dead_grave dead_circumflex dead_diaeresis dead_tilde EuroSign Cyrillic_ya
  Greek_alpha Arabic_alef hebrew_aleph kana_A Thai_kokai)

# Every action goes to actions.txt with its time, for a failure to be retraced.
act() {
  echo "$(date +%T.%N | cut -c1-12) $*" >>"$out/actions.txt"
  xdotool "$@" 2>/dev/null
}

RANDOM=$seed
began=$SECONDS
start_program || ended
echo "monkey: seed $seed for $seconds s against $bin"
actions=0
next_check=$((SECONDS + 10))
next_shot=$((SECONDS + 5))
while [ $((SECONDS - began)) -lt "$seconds" ]; do
  kill -0 "$apid" 2>/dev/null || ended
  WIDTH=1382 HEIGHT=842
  eval "$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
  ww=$((WIDTH > 0 ? WIDTH : 1)) wh=$((HEIGHT > 0 ? HEIGHT : 1))
  x=$((RANDOM % ww))
  y=$((RANDOM % wh))
  pick=$((RANDOM % 100))
  if [ "$pick" -lt 28 ]; then
    act key "${plain[RANDOM % ${#plain[@]}]}"
  elif [ "$pick" -lt 42 ]; then
    act key "${wide[RANDOM % ${#wide[@]}]}" "${plain[RANDOM % 24]}"
  elif [ "$pick" -lt 60 ]; then
    act mousemove --window "$wid" "$x" "$y" click 1
  elif [ "$pick" -lt 64 ]; then
    act mousemove --window "$wid" "$x" "$y" click --repeat 2 --delay 40 1
  elif [ "$pick" -lt 71 ]; then
    act mousemove --window "$wid" "$x" "$y" click 3
  elif [ "$pick" -lt 80 ]; then
    act mousemove --window "$wid" "$x" "$y" mousedown 1 \
      mousemove --window "$wid" $((RANDOM % ww)) $((RANDOM % wh)) sleep 0.05 \
      mousemove --window "$wid" $((RANDOM % ww)) $((RANDOM % wh)) mouseup 1
  elif [ "$pick" -lt 88 ]; then
    act mousemove --window "$wid" "$x" "$y" click --repeat $((1 + RANDOM % 4)) $((4 + RANDOM % 2))
  elif [ "$pick" -lt 91 ]; then
    act windowsize "$wid" $((100 + RANDOM % 1820)) $((80 + RANDOM % 1000))
  elif [ "$pick" -lt 93 ]; then
    act windowsize "$wid" 1382 842
  else
    # Dialogs, menus and popups are closed now and then, so that none traps the run.
    act key Escape
  fi
  actions=$((actions + 1))
  sleep 0.0$((RANDOM % 10))
  if [ -n "$(reports)" ]; then
    sleep 1
    fail "sanitizer report in $(reports)"
  fi
  if [ "$SECONDS" -ge "$next_shot" ]; then
    next_shot=$((SECONDS + seconds / 6 + 1))
    timeout 20 import -window root "$out/shots/$(printf %04d $((SECONDS - began))).png" 2>/dev/null
  fi
  if [ "$SECONDS" -ge "$next_check" ]; then
    next_check=$((SECONDS + 10))
    kill -0 "$apid" 2>/dev/null || ended
    if ! xdotool search --onlyvisible --class orvantel >/dev/null 2>&1; then
      sleep 2
      kill -0 "$apid" 2>/dev/null || ended
      xdotool search --onlyvisible --class orvantel >/dev/null 2>&1 || fail "the window is gone"
    fi
    wid=$(xdotool search --onlyvisible --class orvantel 2>/dev/null | head -1)
    xdotool windowfocus "$wid" 2>/dev/null
    answers || fail "no answer to a key press within $patience s"
  fi
done
kill -0 "$apid" 2>/dev/null || ended
answers || fail "no answer to a key press within $patience s"
timeout 20 import -window root "$out/shots/end.png" 2>/dev/null
xdotool key Escape Escape
kill -TERM "$apid"
wait "$apid"
rc=$?
apid=""
[ -n "$(reports)" ] && fail "sanitizer report in $(reports)"
# A termination signal ends the program without the unsaved-work question, with status 0.
[ "$rc" = 0 ] || fail "the program ended with status $rc on SIGTERM"
echo "monkey: clean: $actions actions in $((SECONDS - began)) s, seed $seed, $runs start(s); pictures in $out/shots"
