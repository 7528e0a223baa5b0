#!/usr/bin/env bash
# Installs what the tests need, builds release and sanitizer builds, runs every test.
# Non-zero exit on any failure.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc)
bash .ci/install-packages.sh .ci/packages-build.txt .ci/packages-test.txt

# Services the tests talk to (a private sound server and the like) start here.
if [ -x .ci/services.sh ]; then
  # shellcheck disable=SC1091
  source .ci/services.sh
  services_start
  trap services_stop EXIT
fi

status=0
# The interface walk goes through every language table here, not only the four of a plain ctest run.
export ORVL_WALK_TABLES=all
# The builds are the configure presets of CMakePresets.json.
run_suite() { # preset name, build dir
  local name=$1 dir=$2
  echo "=== $name build"
  cmake --preset "$name" >/dev/null
  cmake --build "$dir" -j"$JOBS"
  echo "=== $name tests"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$JOBS" --timeout 900) || status=1
}

run_suite release build
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allow_user_segv_handler=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite sanitizer build-asan

# Suites named ...Threads exercise cross-thread hand-over: run them under ThreadSanitizer too.
echo "=== thread sanitizer build"
cmake --preset tsan >/dev/null
cmake --build build-tsan -j"$JOBS"
echo "=== thread sanitizer tests"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure --no-tests=error -j"$JOBS" -R 'Threads\.' --timeout 900) || status=1

# A seeded monkey run of random keys, clicks, drags, wheel turns and resizes against the
# sanitizer build's window, bounded like the fuzz stage (MONKEY_SECONDS, MONKEY_SEED).
echo "=== monkey"
bash tests/editor/monkey.sh "$ROOT/build-asan" || status=1

if [ -f fuzz/run.sh ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "=== fuzz"
  cmake --preset fuzz >/dev/null
  cmake --build build-fuzz -j"$JOBS"
  bash fuzz/run.sh "$ROOT/build-fuzz" || status=1
fi

if [ $status -eq 0 ]; then echo "test.sh: all suites passed"; else echo "test.sh: FAILED"; fi
exit $status
