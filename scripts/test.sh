#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests (GUI tests under
# Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

ctest_command=(ctest --test-dir build --output-on-failure -j "$(nproc)")

if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1600x1000x24" "${ctest_command[@]}"
else
    "${ctest_command[@]}"
fi
