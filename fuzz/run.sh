#!/usr/bin/env bash
# Runs every libFuzzer target (fuzz_*) of a fuzz build for a bounded time, each from its own corpus
# folder inside the build, seeded by fuzz/seeds_<name>.sh when that exists. Exits non-zero when a
# target finds a crash, leak, timeout or memory blow-up (its reproducer stays under artifacts/).
# $1: the fuzz build folder. Seconds per target: FUZZ_SECONDS_<name>, else FUZZ_SECONDS, else 120.
set -uo pipefail
build=$(cd "${1:?usage: fuzz/run.sh FUZZ_BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
targets=$(find "$build" -maxdepth 2 -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$targets" ] || { echo "fuzz: no fuzz_* targets in $build"; exit 1; }
for bin in $targets; do
  name=${bin##*/fuzz_}
  corpus=$build/corpus/$name
  artifacts=$build/artifacts/$name
  log=$build/fuzz_$name.log
  mkdir -p "$corpus" "$artifacts"
  if [ -f "$here/seeds_$name.sh" ]; then
    bash "$here/seeds_$name.sh" "$corpus" || echo "fuzz: seeds of $name incomplete"
  fi
  per_target=FUZZ_SECONDS_$name
  seconds=${!per_target:-${FUZZ_SECONDS:-120}}
  echo "fuzz: $name for ${seconds}s from $(find "$corpus" -type f | wc -l) inputs"
  if "$bin" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' '
    echo
  else
    echo "fuzz: $name FAILED (log: $log, reproducers: $artifacts)"
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
