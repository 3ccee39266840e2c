#!/usr/bin/env bash
# The program as a Debian user builds it, on the desktops people run: makes the Debian root of
# RELEASE if needed (scripts/build-debian-root.sh), builds the program and its tests for the
# chosen desktops there with that release's GCC and Qt and warnings as errors (preset
# debianRELEASE; TARGETS=all for every target), and runs them inside each desktop of that root,
# one after the other: the tests labelled wayland in GNOME and KDE Plasma, those labelled sway in
# sway. RELEASE 13: GNOME 48, Plasma 6.3, sway 1.10; 14: GNOME 50, Plasma 6.7, sway 1.12.
# Arguments after the release go to ctest. DESKTOPS picks the desktops (default
# "gnome kde sway"). scripts/test-debian13.sh and scripts/test-debian14.sh give the release.
#   scripts/test-debian.sh 14
#   DESKTOPS=kde scripts/test-debian.sh 13 -R Escape
#   DESKTOPS=sway scripts/test-debian14.sh
# Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
release=${1:-}
if [[ $release != 13 && $release != 14 ]]; then
  sed -n '2,13p' "$0" >&2
  exit 2
fi
shift
preset=debian$release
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
scripts/with-debian.sh "$release" none bash -c \
  'cmake --preset $0 >/dev/null && nice -n 5 cmake --build --preset $0 --target $1' \
  "$preset" "$targets"
status=0
for desktop in $desktops; do
  label=$(label_of "$desktop")
  echo "test-debian $release: the tests labelled $label on $desktop"
  scripts/with-debian.sh "$release" "$desktop" ctest --preset "$preset" -L "$label" "$@" || status=1
done
exit "$status"
