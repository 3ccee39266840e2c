#!/usr/bin/env bash
# Runs a command inside a private, headless sway desktop of the host's sway (see
# scripts/lib/sway-desktop.sh: one virtual output of 1024x768 with Xwayland, no input devices but
# the virtual ones its clients make and a virtual keyboard held for the session). The command
# sees WAYLAND_DISPLAY, DISPLAY (Xwayland), SWAYSOCK, SWAY_STACK_DIR and SWAY_STACK_CONFIG
# (as that file says). Everything is removed afterwards.
#   scripts/env/with-sway.sh COMMAND [ARG...]
# sway 1.7 (Debian 12) refuses to run as root: as root the desktop runs as an unprivileged
# user of the tests' own (tapwright-sway, made here when missing) in a mount namespace with a
# /tmp/.X11-unix of its own for Xwayland, and the command runs as root. Needs scripts/install-deps.sh --sway.
# Exits with the command's status.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
user=tapwright-sway

if [[ $(id -u) -eq 0 && "${1:-}" != "--inside" ]]; then
  id "$user" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  exec unshare --mount --propagation private "$0" --inside "$@"
fi
[[ "${1:-}" == "--inside" ]] && shift

as_user=()
if [[ $(id -u) -eq 0 ]]; then
  # Xwayland's socket folder, private to this namespace.
  mkdir -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
  as_user=(setpriv --reuid="$user" --regid="$user" --init-groups)
fi

stack=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ -n "${KEEP_SWAY_LOGS:-}" ]]; then
    cp "$stack"/*.log "$KEEP_SWAY_LOGS"/ 2>/dev/null || true
  fi
  rm -rf "$stack"
}
trap cleanup EXIT
chmod 0755 "$stack"
export XDG_RUNTIME_DIR="$stack/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
if ((${#as_user[@]})); then
  chown "$user:" "$XDG_RUNTIME_DIR"
fi
unset DBUS_SESSION_BUS_ADDRESS

# shellcheck source=scripts/lib/sway-desktop.sh
. "$here/../lib/sway-desktop.sh"
start_sway_desktop "$stack" "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$stack" \
  XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" || exit 1
. /etc/os-release
echo "with-sway: $PRETTY_NAME: sway $(dpkg-query -W -f='${Version}' sway)," \
  "Xwayland $(dpkg-query -W -f='${Version}' xwayland)" >&2

status=0
"$@" || status=$?
exit "$status"
