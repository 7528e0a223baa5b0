# Sourced by the whole-program benchmarks: a private X server of their own.
# start_xvfb WxHxD: starts Xvfb on a free display (-displayfd, so parallel runs never collide),
# exports DISPLAY and leaves its pid in $xpid; the caller ends it by that pid.
start_xvfb() {
  exec 3<> <(:)
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  local num
  read -r -t 10 num <&3 || { echo "Xvfb did not start" >&2; return 1; }
  exec 3<&-
  export DISPLAY=":$num"
}
