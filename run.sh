#!/usr/bin/env bash
# Builds a release build of orvantel and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/install-packages.sh .ci/packages-build.txt >&2
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVL_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target orvantel >&2
exec build/orvantel "$@"
