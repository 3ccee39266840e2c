#!/usr/bin/env bash
# Runs a command inside a Debian root (scripts/lib/build-debian-root.sh RELEASE, made first if
# needed) in a private pid, net and mount namespace, with one desktop started headless there
# with its portals (GNOME, KDE Plasma), sway (no portal) or none, and removes it all
# afterwards. RELEASE 13 has GNOME 48, Plasma 6.3 and sway 1.10; 14 has GNOME 50, Plasma 6.7 and
# sway 1.12. The checkout is /src in the root and the command starts there; it sees the
# desktop's WAYLAND_DISPLAY, DISPLAY (Xwayland) and session bus (see
# scripts/lib/desktop-session.sh).
#   scripts/env/with-debian.sh 13|14 gnome|kde|sway|none COMMAND [ARG...]
#   scripts/env/with-debian.sh 14 none cmake --preset debian14     build with Debian 14's tools
#   scripts/env/with-debian.sh 14 kde ctest --preset debian14 -L wayland
# Needs root. Exits with the command's status.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if (($# < 3)) || [[ $1 != 13 && $1 != 14 ]]; then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
release=$1
shift
root=$("$here/../lib/build-debian-root.sh" "$release" | tail -n 1)
exec "$here/../lib/desktop-namespaces.sh" "$root" "$@"
