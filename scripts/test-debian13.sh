#!/usr/bin/env bash
# The program as a Debian 13 user builds it, on the desktops people run now: makes the Debian 13
# root if needed (scripts/build-debian13-root.sh), builds the program and its tests for the
# chosen desktops there with Debian 13's GCC and Qt and warnings as errors (preset debian13;
# TARGETS=all for every target), and runs them inside each desktop of that root, one after the
# other: the tests labelled wayland in GNOME 48 and KDE Plasma 6, those labelled sway in sway
# 1.10. Arguments go to ctest. DESKTOPS picks the desktops (default "gnome kde sway").
#   scripts/test-debian13.sh
#   DESKTOPS=kde scripts/test-debian13.sh -R Escape
#   DESKTOPS=sway scripts/test-debian13.sh
# Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
desktops=${DESKTOPS:-gnome kde sway}

# Each desktop's tests: their label and the test program that holds them.
label_of() { if [[ $1 == sway ]]; then echo sway; else echo wayland; fi; }
tests_of() { if [[ $1 == sway ]]; then echo sway_tests; else echo wayland_tests; fi; }
targets="tapwright wayland-witness"
for desktop in $desktops; do
  t=$(tests_of "$desktop")
  [[ " $targets " == *" $t "* ]] || targets+=" $t"
done
targets=${TARGETS:-$targets}

# shellcheck disable=SC2016 # expanded inside the root
scripts/with-debian13.sh none bash -c \
  'cmake --preset debian13 >/dev/null && nice -n 5 cmake --build --preset debian13 --target $0' \
  "$targets"
status=0
for desktop in $desktops; do
  label=$(label_of "$desktop")
  echo "test-debian13: the tests labelled $label on $desktop"
  scripts/with-debian13.sh "$desktop" ctest --preset debian13 -L "$label" "$@" || status=1
done
exit "$status"
