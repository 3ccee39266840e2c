#!/usr/bin/env bash
# The program on the desktops people run, each started headless in a private session of the
# tests' own: builds the program and its tests, then runs, one desktop after the other, the
# tests labelled wayland in GNOME and KDE Plasma, those labelled sway in sway and those labelled
# labwc in labwc. Arguments after the release go to ctest; DESKTOPS picks the desktops.
#   RELEASE 12 (the default): this machine's Debian 12 desktops, Plasma 5.27 (scripts/env/
#     with-kde.sh), GNOME 43 (with-gnome.sh) and sway 1.7 (with-sway.sh), default
#     DESKTOPS "kde gnome sway"; PRESET picks the build (default "default").
#   RELEASE 13 or 14: the desktops of that Debian root (scripts/lib/build-debian-root.sh, made
#     first if needed; scripts/env/with-debian.sh), the program built there with that release's
#     GCC and Qt and warnings as errors (preset debianRELEASE; TARGETS=all for every target).
#     13: GNOME 48, Plasma 6.3, sway 1.10; 14: GNOME 50, Plasma 6.7, sway 1.12, labwc 0.20 (the
#     start and stop commands bound in its rc.xml). Default DESKTOPS "gnome kde sway".
#     DESKTOPS=portal: the tests labelled portal (the stand-in portal, with an EIS server of
#     the tests' own on the root's libeis) on an X server of their own, no desktop.
#   scripts/test-desktops.sh
#   DESKTOPS=sway PRESET=asan scripts/test-desktops.sh 12 -R Escape
#   DESKTOPS=kde scripts/test-desktops.sh 13 -R Escape
#   DESKTOPS=labwc scripts/test-desktops.sh 14
#   DESKTOPS=portal scripts/test-desktops.sh 13
# Needs root.
. "$(dirname "$0")/lib/preamble.sh"
release=12
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  release=$1
  shift
fi
if [[ $release != 12 && $release != 13 && $release != 14 ]]; then
  sed -n '2,21p' "$0" >&2
  exit 2
fi

# Each desktop's tests: their label and the test program that holds them.
label_of() {
  case $1 in
    sway | labwc | portal) echo "$1" ;;
    *) echo wayland ;;
  esac
}
tests_of() { echo "$(label_of "$1")_tests"; }

status=0
if [[ $release == 12 ]]; then
  preset=${PRESET:-default}
  desktops=${DESKTOPS:-kde gnome sway}
  scripts/install-deps.sh
  for desktop in $desktops; do
    case $desktop in
      kde | gnome) scripts/install-deps.sh --wayland ;;
      sway) scripts/install-deps.sh --sway ;;
      *)
        echo "test-desktops: no desktop $desktop on Debian 12" >&2
        exit 2
        ;;
    esac
  done
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  for desktop in $desktops; do
    scripts/env/with-"$desktop".sh ctest --preset "$preset" -L "$(label_of "$desktop")" \
      --output-on-failure "$@" || status=1
  done
  exit "$status"
fi

preset=debian$release
desktops=${DESKTOPS:-gnome kde sway}
targets="tapwright wayland-witness"
for desktop in $desktops; do
  t=$(tests_of "$desktop")
  [[ " $targets " == *" $t "* ]] || targets+=" $t"
done
targets=${TARGETS:-$targets}

# shellcheck disable=SC2016 # expanded inside the root
scripts/env/with-debian.sh "$release" none bash -c \
  'cmake --preset $0 >/dev/null && nice -n 5 cmake --build --preset $0 --target $1' \
  "$preset" "$targets"
for desktop in $desktops; do
  label=$(label_of "$desktop")
  echo "test-desktops $release: the tests labelled $label on $desktop"
  if [[ $desktop == portal ]]; then
    # The stand-in portal, with its EIS server on the root's libeis, on an X server of the
    # tests' own (scripts/env/with-x.sh), no desktop.
    scripts/env/with-debian.sh "$release" none scripts/env/with-x.sh \
      ctest --preset "$preset" -L portal "$@" || status=1
    continue
  fi
  if [[ $desktop != labwc ]]; then
    scripts/env/with-debian.sh "$release" "$desktop" ctest --preset "$preset" -L "$label" "$@" ||
      status=1
    continue
  fi
  # labwc lends no hotkeys: its rc.xml binds the keys a user adds for the start and stop
  # commands, to the program just built. It starts in the namespaces of a session without a
  # desktop (scripts/lib/labwc-desktop.sh).
  # shellcheck disable=SC2016 # expanded inside the root
  inside='
set -euo pipefail
. scripts/lib/labwc-desktop.sh
dir=$(mktemp -d -t tapwright-labwc.XXXXXX)
pids=()
trap '"'"'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true'"'"' EXIT
start_labwc_desktop "$dir" "$PWD/build/$0/app/tapwright"
echo "labwc $(dpkg-query -W -f="\${Version}" labwc), Xwayland $(dpkg-query -W -f="\${Version}" xwayland)"
ctest --preset "$0" -L labwc --output-on-failure "$@"
'
  scripts/env/with-debian.sh "$release" none bash -c "$inside" "$preset" "$@" || status=1
done
exit "$status"
