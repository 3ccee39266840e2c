#!/usr/bin/env bash
# Builds the release preset and runs the timing benchmark on an X server of its own.
#   bench/run.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tools
cmake --preset default >/dev/null
cmake --build --preset default >&2  # standard output carries only the table
env -u DISPLAY python3 bench/bench.py --build build/default "$@"
