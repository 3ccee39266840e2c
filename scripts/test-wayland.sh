#!/usr/bin/env bash
# The program in a Wayland session: installs the headless desktops of this machine (KDE Plasma
# 5.27, GNOME 43) and what the tests need, builds, and runs the tests labelled wayland inside
# a private desktop of their own, Plasma (scripts/with-kde.sh) and then GNOME
# (scripts/with-gnome.sh). PRESET picks the build; arguments go to ctest. The desktops of
# Debian 13 are scripts/test-debian13.sh's.
#   scripts/test-wayland.sh
#   PRESET=asan scripts/test-wayland.sh -R Escape
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PRESET:-default}

scripts/install-deps.sh
scripts/install-deps.sh --wayland
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
status=0
scripts/with-kde.sh ctest --preset "$preset" -L wayland --output-on-failure "$@" || status=1
scripts/with-gnome.sh ctest --preset "$preset" -L wayland --output-on-failure "$@" || status=1
exit "$status"
