#!/usr/bin/env bash
# The program in a Wayland session: installs the headless KDE Plasma desktop and what the
# tests need, builds, and runs the tests labelled wayland inside a private desktop of their
# own (scripts/with-kde.sh). PRESET picks the build; arguments go to ctest.
#   scripts/test-wayland.sh
#   PRESET=asan scripts/test-wayland.sh -R Escape
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PRESET:-default}

scripts/install-deps.sh
scripts/install-deps.sh --wayland
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
scripts/with-kde.sh ctest --preset "$preset" -L wayland --output-on-failure "$@"
