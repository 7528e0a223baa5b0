# Sourced by test.sh: a private PulseAudio server with a null sink and source, for the sound tests.
# Exports PULSE_SERVER and PULSE_COOKIE; services_stop ends the server and removes its folder.
# Shared memory is off: with many short-lived clients in parallel, the server's memfd block
# hand-over between clients trips an assertion of its own and aborts the server mid-run.

services_start() {
  ORVL_PULSE_DIR=$(mktemp -d "${TMPDIR:-/tmp}/orvl-pulse.XXXXXX")
  chmod 700 "$ORVL_PULSE_DIR"
  mkdir -p "$ORVL_PULSE_DIR/home" "$ORVL_PULSE_DIR/runtime" "$ORVL_PULSE_DIR/state"
  chmod 700 "$ORVL_PULSE_DIR/runtime"
  local sock="$ORVL_PULSE_DIR/native"
  (
    export HOME="$ORVL_PULSE_DIR/home" XDG_RUNTIME_DIR="$ORVL_PULSE_DIR/runtime"
    export PULSE_RUNTIME_PATH="$ORVL_PULSE_DIR/runtime" PULSE_STATE_PATH="$ORVL_PULSE_DIR/state"
    exec pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disallow-exit --disable-shm=yes \
      --log-target=file:"$ORVL_PULSE_DIR/pulse.log" \
      -L "module-native-protocol-unix socket=$sock auth-anonymous=1" \
      -L "module-null-sink sink_name=orvl_null format=float32le rate=48000 channels=2" \
      -L "module-null-source source_name=orvl_null_source" \
      </dev/null >/dev/null 2>&1
  ) &
  ORVL_PULSE_PID=$!
  export PULSE_SERVER="unix:$sock" PULSE_COOKIE="$ORVL_PULSE_DIR/cookie"
  # Bounded by the clock, generously: on a busy machine the server and each pactl start slowly.
  local until=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until" ]; do
    pactl info >/dev/null 2>&1 && { echo "sound server ready ($PULSE_SERVER)"; return 0; }
    sleep 0.1
  done
  echo "sound server did not start; its log:"; cat "$ORVL_PULSE_DIR/pulse.log" 2>/dev/null | tail -20
  unset PULSE_SERVER
  return 0  # the sound tests skip without a server; everything else still runs
}

services_stop() {
  if [ -n "${ORVL_PULSE_PID:-}" ]; then
    kill "$ORVL_PULSE_PID" 2>/dev/null || true
    for _ in $(seq 1 30); do
      grep -qs '^State:.*[RSD]' "/proc/$ORVL_PULSE_PID/status" || break
      sleep 0.1
    done
    kill -9 "$ORVL_PULSE_PID" 2>/dev/null || true
  fi
  [ -n "${ORVL_PULSE_DIR:-}" ] && rm -rf "$ORVL_PULSE_DIR"
  return 0
}
