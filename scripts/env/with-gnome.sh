#!/usr/bin/env bash
# Runs a command inside a private, headless GNOME desktop of this machine (Debian 12: GNOME
# Shell 43 with xdg-desktop-portal-gnome 43, which has RemoteDesktop and no GlobalShortcuts),
# in a private pid, net and mount namespace with its own session and system bus, and removes it
# all afterwards. The command sees WAYLAND_DISPLAY, DISPLAY (Xwayland) and the session bus.
#   scripts/env/with-gnome.sh COMMAND [ARG...]
# Needs root and scripts/install-deps.sh --wayland. Exits with the command's status.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../lib/desktop-namespaces.sh" / gnome "$@"
