#!/usr/bin/env bash
# Runs a command inside a private, headless sway desktop: sway on one virtual output of
# 1024x768 with Xwayland, no input devices but the virtual ones its clients make, and one
# virtual keyboard held for the whole session (as a desktop has a keyboard), so that a
# window can have the keyboard focus. The command sees WAYLAND_DISPLAY, DISPLAY (Xwayland),
# SWAYSOCK, and SWAY_STACK_CONFIG (the configuration file, which it may change and have sway
# reload). Everything is removed afterwards.
#   scripts/with-sway.sh COMMAND [ARG...]
# sway refuses to run as root: as root the desktop runs as an unprivileged user of the tests'
# own (tapwright-sway, made here when missing) in a mount namespace with a /tmp/.X11-unix of
# its own for Xwayland, and the command runs as root. Needs scripts/install-deps.sh --sway.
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

SWAY_STACK_DIR=$(mktemp -d)
export SWAY_STACK_DIR
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ -n "${KEEP_SWAY_LOGS:-}" ]]; then
    cp "$SWAY_STACK_DIR"/*.log "$KEEP_SWAY_LOGS"/ 2>/dev/null || true
  fi
  rm -rf "$SWAY_STACK_DIR"
}
trap cleanup EXIT
chmod 0755 "$SWAY_STACK_DIR"
runtime="$SWAY_STACK_DIR/runtime"
shared="$SWAY_STACK_DIR/shared"  # what the desktop's user writes for the caller
mkdir -m 0700 "$runtime"
mkdir -m 0755 "$shared"
export SWAY_STACK_CONFIG="$SWAY_STACK_DIR/config"
cat >"$SWAY_STACK_CONFIG" <<CONFIG
# The witness's size: a full-screen window smaller than the output would be centred on it,
# away from the pointer.
output HEADLESS-1 mode 1024x768 position 0 0
xwayland enable
# Program windows keep their own size and place.
for_window [shell="xwayland"] floating enable
focus_follows_mouse no
CONFIG
chmod 0644 "$SWAY_STACK_CONFIG"
if ((${#as_user[@]})); then
  chown "$user:" "$runtime" "$shared"
fi

"${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$SWAY_STACK_DIR" XDG_RUNTIME_DIR="$runtime" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  sway -c "$SWAY_STACK_CONFIG" >"$SWAY_STACK_DIR/sway.log" 2>&1 &
pids+=($!)
socket=""
for _ in $(seq 200); do
  socket=$(find "$runtime" -maxdepth 1 -name 'sway-ipc.*.sock' -print -quit)
  [[ -n $socket && -S $runtime/wayland-1 ]] && break
  sleep 0.05
done
if [[ -z $socket ]]; then
  echo "with-sway.sh: sway did not start:" >&2
  cat "$SWAY_STACK_DIR/sway.log" >&2
  exit 1
fi
export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$socket"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
# Xwayland's display number is sway's to choose: asked of a program sway starts, which also
# lets the caller's user in (Xwayland admits only the desktop's own user).
swaymsg exec "xhost +si:localuser:$(id -un) >/dev/null && printf %s \"\$DISPLAY\" >$shared/display" \
  >/dev/null
for _ in $(seq 200); do
  [[ -s $shared/display ]] && break
  sleep 0.05
done
DISPLAY=$(cat "$shared/display")
export DISPLAY
# The session's keyboard: a virtual one that presses nothing while the session lasts.
wtype -s 2000000000 -k F24 &
pids+=($!)

status=0
"$@" || status=$?
exit "$status"
