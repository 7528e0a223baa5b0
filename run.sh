#!/usr/bin/env bash
# Builds a release build of orvantel and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")"
bash .ci/install-packages.sh .ci/packages-build.txt >&2
# The folder may have been set up by a CI preset, which turns warnings into errors: not for users.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DORVL_TESTS=OFF -DORVL_WERROR=OFF >/dev/null
cmake --build build -j"$(nproc)" --target orvantel >&2
exec build/orvantel "$@"
