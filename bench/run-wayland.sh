#!/usr/bin/env bash
# Builds the release preset and runs the timing benchmark on a headless KDE Plasma desktop of
# its own (scripts/env/with-kde.sh), then on a headless sway of its own
# (scripts/env/with-sway.sh).
#   bench/run-wayland.sh [--quick]
#   bench/run-wayland.sh --trace [--quick]   where a click's time goes through the portal (KDE)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/install-deps.sh --wayland
scripts/install-deps.sh --sway
cmake --preset default >/dev/null
cmake --build --preset default >&2  # standard output carries only the tables
scripts/env/with-kde.sh python3 bench/wayland_bench.py --build build/default "$@"
[[ " $* " == *" --trace "* ]] && exit 0  # the trace splits the portal's clicks only
echo
scripts/env/with-sway.sh python3 bench/wayland_bench.py --build build/default --desktop sway "$@"
