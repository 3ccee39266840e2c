#!/usr/bin/env bash
# The program as a Debian 13 user builds it, on the desktops people run now: makes the Debian 13
# root if needed (scripts/build-debian13-root.sh), builds the program and its Wayland tests
# there with Debian 13's GCC and Qt and warnings as errors (preset debian13; TARGETS=all for
# every target), and runs the tests labelled wayland inside GNOME 48 and KDE Plasma 6 of that
# root, one desktop after the other. Arguments go to ctest. DESKTOPS picks the desktops
# (default "gnome kde").
#   scripts/test-debian13.sh
#   DESKTOPS=kde scripts/test-debian13.sh -R Escape
# Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
desktops=${DESKTOPS:-gnome kde}
targets=${TARGETS:-tapwright wayland_tests wayland-witness}

# shellcheck disable=SC2016 # expanded inside the root
scripts/with-debian13.sh none bash -c \
  'cmake --preset debian13 >/dev/null && nice -n 5 cmake --build --preset debian13 --target $0' \
  "$targets"
status=0
for desktop in $desktops; do
  echo "test-debian13: the tests labelled wayland on $desktop"
  scripts/with-debian13.sh "$desktop" ctest --preset debian13 -L wayland "$@" || status=1
done
exit "$status"
