#!/usr/bin/env bash
# Configures and builds one build folder.
#   scripts/build.sh <build-dir> [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="$1"
shift

cmake -G Ninja -S . -B "$build_dir" "$@" > "$build_dir.configure.log" 2>&1 || {
    cat "$build_dir.configure.log"
    exit 1
}
cmake --build "$build_dir"
