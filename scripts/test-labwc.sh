#!/usr/bin/env bash
# The program on labwc (Debian 14's 0.20.2) in the Debian 14 root: builds the program and the
# labwc tests there (preset debian13's settings, Debian 14's GCC and Qt, warnings as errors,
# into build/labwc14), starts labwc headless in private namespaces with the keybinds a user
# adds for the start and stop commands, and runs the tests labelled labwc. Needs root.
#   scripts/test-labwc.sh [ROOT [CTEST-ARG...]]
# ROOT is the Debian 14 root; by default the one folder debian14-* of TAPWRIGHT_ROOT_CACHE
# (default ~/.cache/tapwright), where the root's recipe makes it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-}
(($#)) && shift
if [[ -z $root ]]; then
  roots=()
  for r in "${TAPWRIGHT_ROOT_CACHE:-$HOME/.cache/tapwright}"/debian14-*; do
    [[ -d $r && $r != *.ccache ]] && roots+=("$r")
  done
  if ((${#roots[@]} != 1)); then
    echo "test-labwc: name the Debian 14 root (found ${#roots[@]})" >&2
    exit 2
  fi
  root=${roots[0]}
fi
# shellcheck disable=SC2016 # expanded inside the root
inside='
set -euo pipefail
cmake --preset debian13 -B build/labwc14 >/dev/null
cmake --build build/labwc14 --target tapwright wayland-witness labwc_tests
. scripts/labwc-desktop.sh
dir=$(mktemp -d -t tapwright-labwc.XXXXXX)
pids=()
trap '"'"'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true'"'"' EXIT
start_labwc_desktop "$dir" "$PWD/build/labwc14/app/tapwright"
echo "labwc $(dpkg-query -W -f="\${Version}" labwc), Xwayland $(dpkg-query -W -f="\${Version}" xwayland)"
ctest --test-dir build/labwc14 -L labwc --output-on-failure "$@"
'
exec scripts/desktop-namespaces.sh "$root" none bash -c "$inside" test-labwc "$@"
