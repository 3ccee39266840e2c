#!/usr/bin/env bash
# Runs a command inside a private, headless KDE Plasma desktop of this machine (Debian 12: KWin
# 5.27 on a virtual screen of 1280x1024 with Xwayland, xdg-desktop-portal with its KDE backend
# alone), in a private pid, net and mount namespace with its own session bus, fresh
# XDG_RUNTIME_DIR, configuration and data folders, and removes it all afterwards. The command
# sees WAYLAND_DISPLAY, DISPLAY and XAUTHORITY (Xwayland) and the session bus (see
# scripts/lib/desktop-session.sh, which starts Plasma in the Debian roots the same way).
#   scripts/env/with-kde.sh COMMAND [ARG...]
# Needs root and scripts/install-deps.sh --wayland. Exits with the command's status.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../lib/desktop-namespaces.sh" / kde "$@"
