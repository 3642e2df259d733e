#!/usr/bin/env bash
# Installs what is missing, builds Rackmere and starts it (under Xvfb when there is
# no display). Arguments are handed to Rackmere. Remote control listens on loopback
# only; a later --remote=on (or off) among the arguments overrides that.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The program lives inside its bundle, where it finds its resources.
program=build/Rackmere.app/Contents/Linux/Rackmere

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$program" --remote=loopback "$@"
fi

exec "$program" --remote=loopback "$@"
