#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests (GUI tests under
# Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

jobs=$(nproc)
run_ctest() { ctest --test-dir build --output-on-failure -j "$jobs" "$@"; }

if [ -z "${DISPLAY:-}" ]; then
    export -f run_ctest
    export jobs
    xvfb-run -a -s "-screen 0 1600x1000x24" bash -c run_ctest
else
    run_ctest
fi
