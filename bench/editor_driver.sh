# Helpers for driving the whole editor from a benchmark script, sourced by bench/editor_goals.sh
# and bench/load_edit_spread.sh. The sourcing script sets $src (the source folder), $work (a
# scratch folder, removed on exit with the program, the X server in $xpid and the sound server)
# and $app_bin (the program) and owns $report; launch leaves the program's pid in $app, its log in
# $log and its folders under $run.
xpid="" app="" timer=""

. "$src/.ci/services.sh"
cleanup() {
  stop_app || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  services_stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
say() { echo "$*" | tee -a "$report"; }

# wait_line PATTERN [COUNT] [SECONDS]: waits until the log holds COUNT lines matching PATTERN;
# prints the clock then. Polls every 5 ms.
wait_line() {
  local pattern=$1 count=${2:-1} until=$(($(now_ms) + ${3:-120} * 1000))
  local n
  while n=$(grep -c -- "$pattern" "$log" 2>/dev/null) || true; [ "${n:-0}" -lt "$count" ]; do
    if [ "$(now_ms)" -gt "$until" ] || ! kill -0 "$app" 2>/dev/null; then
      echo "timed out waiting for '$pattern'" >&2
      tail -5 "$log" >&2 || true
      return 1
    fi
    sleep 0.005
  done
  now_ms
}

# launch NAME [args...]: the program with fresh private folders, under /usr/bin/time -v; its pid
# in $app, its log in $log, its folders under $run. Extra environment comes from $extra_env.
launch() {
  local name=$1
  shift
  run=$work/$name
  rm -rf "$run"
  mkdir -p "$run/home" "$run/config" "$run/cache"
  log=$run/config/Orvantel/Orvantel.log
  # The renderer's compiled shaders are kept as a user's cache folder keeps them.
  env XDG_CONFIG_HOME="$run/config" XDG_CACHE_HOME="$run/cache" HOME="$run/home" \
    MESA_SHADER_CACHE_DIR="$work/shader-cache" \
    ORVL_NO_BROWSER=1 ORVL_NO_PORTAL=1 ${extra_env:-} \
    /usr/bin/time -v -o "$run/time.txt" "$app_bin" "$@" >"$run/out.txt" 2>&1 &
  timer=$!
  app=""
  local until=$(($(now_ms) + 10000))
  while [ -z "$app" ] && [ "$(now_ms)" -le "$until" ]; do
    app=$(pgrep -P "$timer" || true)
    [ -n "$app" ] || sleep 0.005
  done
}

stop_app() {
  [ -n "$timer" ] || return 0
  [ -n "$app" ] && kill -TERM "$app" 2>/dev/null || true
  wait "$timer" 2>/dev/null || true
  timer="" app=""
}

window() { xdotool search --sync --onlyvisible --pid "$app" --class orvantel | head -1; }
focus() {
  win=$(window)
  xdotool windowfocus --sync "$win"
}
keys() { xdotool key --delay 30 "$@"; }
# With PERF_DIR set, perf records the program around each edit and undo into PERF_DIR/NAME.data.
profiler=""
profile_start() {
  [ -n "${PERF_DIR:-}" ] || return 0
  mkdir -p "$PERF_DIR"
  perf record -q -F 999 -g -p "$app" -o "$PERF_DIR/$1.data" >/dev/null 2>&1 &
  profiler=$!
  sleep 0.5
}
profile_stop() {
  [ -n "$profiler" ] || return 0
  kill -INT "$profiler" 2>/dev/null || true
  wait "$profiler" 2>/dev/null || true
  profiler=""
}
# ONLY="start load edits save frames" (any of them) runs only those parts.
want() { [ -z "${ONLY:-}" ] || [[ " $ONLY " == *" $1 "* ]]; }
max_rss_mib() { awk -F: '/Maximum resident/ {printf "%.0f", $2 / 1024}' "$run/time.txt"; }
# Milliseconds from the last "Job ...: done in N ms" line of the log.
job_ms() { grep -o 'Job .*: done in [0-9]* ms' "$log" | tail -1 | grep -o '[0-9]* ms$' | tr -dc 0-9; }
