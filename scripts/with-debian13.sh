#!/usr/bin/env bash
# Runs a command inside the Debian 13 root (scripts/build-debian13-root.sh, made first if
# needed) in a private pid, net and mount namespace, with one desktop started headless there
# with its portals (GNOME 48, KDE Plasma 6), sway 1.10 (no portal) or none, and removes it all
# afterwards. The checkout is /src in the root and the command starts there; it sees the
# desktop's WAYLAND_DISPLAY, DISPLAY (Xwayland) and session bus (see scripts/desktop-session.sh).
#   scripts/with-debian13.sh gnome|kde|sway|none COMMAND [ARG...]
#   scripts/with-debian13.sh none cmake --preset debian13     build with Debian 13's tools
#   scripts/with-debian13.sh kde ctest --preset debian13 -L wayland
#   scripts/with-debian13.sh sway ctest --preset debian13 -L sway
# Needs root. Exits with the command's status.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if (($# < 2)); then
  sed -n '2,12p' "$0" >&2
  exit 2
fi
root=$("$here/build-debian13-root.sh" | tail -n 1)
exec "$here/desktop-namespaces.sh" "$root" "$@"
