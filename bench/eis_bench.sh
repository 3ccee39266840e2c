#!/usr/bin/env bash
# The clicks through EIS on GNOME and KDE Plasma, headless in the Debian roots: builds the
# program twice in each root (preset debianN with libei, and build/debianN-dbus with
# TAPWRIGHT_EIS=OFF, the D-Bus peer) with the bare loops, then runs bench/eis_bench.py in each
# desktop (scripts/env/with-debian.sh), one after the other. Standard output carries only the
# tables. Arguments go to eis_bench.py (--rounds N, --quick). DESKTOPS picks the desktops
# (default "13:gnome 13:kde 14:gnome 14:kde": GNOME 48, Plasma 6.3, GNOME 50, Plasma 6.7).
#   bench/eis_bench.sh [--rounds N] [--quick]
#   DESKTOPS=14:kde bench/eis_bench.sh --quick
# Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
desktops=${DESKTOPS:-13:gnome 13:kde 14:gnome 14:kde}
releases=$(for d in $desktops; do echo "${d%%:*}"; done | sort -u)
for release in $releases; do
  # shellcheck disable=SC2016 # expanded inside the root
  scripts/env/with-debian.sh "$release" none bash -c '
    cmake --preset debian$0 >/dev/null &&
      nice -n 5 cmake --build --preset debian$0 \
        --target tapwright wayland-witness portal_loop eis_loop &&
      cmake --preset debian$0 -B build/debian$0-dbus -DTAPWRIGHT_EIS=OFF >/dev/null &&
      nice -n 5 cmake --build build/debian$0-dbus --target tapwright' "$release" >&2
done
status=0
for d in $desktops; do
  release=${d%%:*}
  desktop=${d#*:}
  echo
  scripts/env/with-debian.sh "$release" "$desktop" python3 bench/eis_bench.py \
    --build "build/debian$release" --dbus-build "build/debian$release-dbus" "$@" || status=1
done
exit "$status"
