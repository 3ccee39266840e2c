#!/usr/bin/env bash
# The program on labwc (Debian 14's 0.20.2) in the Debian 14 root: builds the program and the
# labwc tests there (preset debian14: Debian 14's GCC and Qt, warnings as errors), starts labwc headless in private namespaces with the keybinds a user
# adds for the start and stop commands, and runs the tests labelled labwc. Needs root.
#   scripts/test-labwc.sh [ROOT [CTEST-ARG...]]
# ROOT is the Debian 14 root; by default scripts/build-debian-root.sh 14's (made if needed).
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-}
(($#)) && shift
[[ -n $root ]] || root=$(scripts/build-debian-root.sh 14 | tail -n 1)
# shellcheck disable=SC2016 # expanded inside the root
inside='
set -euo pipefail
cmake --preset debian14 >/dev/null
nice -n 5 cmake --build --preset debian14 --target tapwright wayland-witness labwc_tests
. scripts/labwc-desktop.sh
dir=$(mktemp -d -t tapwright-labwc.XXXXXX)
pids=()
trap '"'"'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true'"'"' EXIT
start_labwc_desktop "$dir" "$PWD/build/debian14/app/tapwright"
echo "labwc $(dpkg-query -W -f="\${Version}" labwc), Xwayland $(dpkg-query -W -f="\${Version}" xwayland)"
ctest --preset debian14 -L labwc --output-on-failure "$@"
'
exec scripts/desktop-namespaces.sh "$root" none bash -c "$inside" test-labwc "$@"
