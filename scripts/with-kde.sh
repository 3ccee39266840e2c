#!/usr/bin/env bash
# Runs a command inside a private, headless KDE Plasma desktop on Wayland: KWin on a virtual
# screen with Xwayland, the desktop portals (xdg-desktop-portal with its KDE backend), all in
# a D-Bus session of their own, with a fresh XDG_RUNTIME_DIR and XDG_CONFIG_HOME that are
# removed afterwards. The command sees WAYLAND_DISPLAY, DISPLAY (Xwayland) and the session bus.
#   scripts/with-kde.sh COMMAND [ARG...]
# Needs scripts/install-deps.sh --wayland. Exits with the command's status.
set -euo pipefail

# Whether a name is owned on the session bus.
has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

here=$(cd "$(dirname "$0")" && pwd)

# The desktop, from inside the D-Bus session: KWin starts this script again as its session
# program (with WAYLAND_DISPLAY and DISPLAY set), which starts the portals and the command.
if [[ "${1:-}" == "--inside-kwin" ]]; then
  shift
  # KWin keeps its session program's output to itself: the command writes to the caller's.
  exec >"$KDE_STACK_OUT" 2>"$KDE_STACK_ERR"
  # Services the bus starts on demand see the desktop too.
  dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE XDG_RUNTIME_DIR XDG_CONFIG_HOME >/dev/null 2>&1 || true
  kde_libexec=/usr/lib/x86_64-linux-gnu/libexec
  [[ -x $kde_libexec/xdg-desktop-portal-kde ]] ||
    kde_libexec=$(dirname "$(find /usr/lib -name xdg-desktop-portal-kde -type f | head -n 1)")
  "$kde_libexec/xdg-desktop-portal-kde" >"$KDE_STACK_DIR/portal-kde.log" 2>&1 &
  kde_pid=$!
  for _ in $(seq 200); do
    has_owner org.freedesktop.impl.portal.desktop.kde && break
    sleep 0.05
  done
  # Only the KDE backend: a portal of another desktop must not answer instead.
  XDG_DESKTOP_PORTAL_DIR="$KDE_STACK_DIR/portals" /usr/libexec/xdg-desktop-portal -r \
    >"$KDE_STACK_DIR/portal.log" 2>&1 &
  portal_pid=$!
  echo "$portal_pid" >"$KDE_STACK_DIR/portal.pid"
  for _ in $(seq 200); do
    has_owner org.freedesktop.portal.Desktop && break
    sleep 0.05
  done
  . /etc/os-release
  echo "with-kde: $PRETTY_NAME: KWin $(dpkg-query -W -f='${Version}' kwin-wayland)," \
    "xdg-desktop-portal-kde $(dpkg-query -W -f='${Version}' xdg-desktop-portal-kde)," \
    "xdg-desktop-portal $(dpkg-query -W -f='${Version}' xdg-desktop-portal)" >&2
  status=0
  "$@" || status=$?
  kill "$portal_pid" "$kde_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  echo "$status" >"$KDE_STACK_DIR/status"
  exit "$status"
fi

if [[ "${1:-}" == "--inside-bus" ]]; then
  shift
  # KWin takes the session program as one word: the command waits in a file.
  printf '%q ' "$@" >"$KDE_STACK_DIR/command"
  cat >"$KDE_STACK_DIR/session" <<SESSION
#!/usr/bin/env bash
eval exec "$here/with-kde.sh" --inside-kwin "\$(cat "$KDE_STACK_DIR/command")"
SESSION
  chmod +x "$KDE_STACK_DIR/session"
  "$KDE_STACK_DIR/bin/kwin_wayland" --virtual --xwayland --no-lockscreen --no-kactivities \
    --socket tapwright-kde --width 1024 --height 768 \
    --exit-with-session "$KDE_STACK_DIR/session" >"$KDE_STACK_DIR/kwin.log" 2>&1 || true
  exit "$(cat "$KDE_STACK_DIR/status" 2>/dev/null || echo 1)"
fi

KDE_STACK_DIR=$(mktemp -d)
export KDE_STACK_DIR
cleanup() {
  if [[ -n "${KEEP_KDE_LOGS:-}" ]]; then
    cp "$KDE_STACK_DIR"/*.log "$KEEP_KDE_LOGS"/ 2>/dev/null || true
  fi
  # Services the bus started may still be ending (the document portal makes its folder in the
  # runtime folder as it goes): try again for a while.
  for _ in $(seq 50); do
    rm -rf "$KDE_STACK_DIR" 2>/dev/null || true
    [[ -e $KDE_STACK_DIR ]] || break
    sleep 0.1
  done
}
trap cleanup EXIT
mkdir -m 0700 "$KDE_STACK_DIR/runtime"
mkdir "$KDE_STACK_DIR/config" "$KDE_STACK_DIR/portals" "$KDE_STACK_DIR/bin"
cp /usr/share/xdg-desktop-portal/portals/kde.portal "$KDE_STACK_DIR/portals/"
# The installed KWin carries a file capability that a container cannot grant, and exec of it
# fails there; a copy has none. Qt finds KWin's platform plugin only if the name ends so.
cp /usr/bin/kwin_wayland "$KDE_STACK_DIR/bin/kwin_wayland"

# Xwayland's socket folder, which an X server makes when it is the first on the machine.
if [[ ! -d /tmp/.X11-unix ]]; then
  mkdir -m 1777 /tmp/.X11-unix 2>/dev/null || sudo mkdir -m 1777 /tmp/.X11-unix
fi

export XDG_RUNTIME_DIR="$KDE_STACK_DIR/runtime"
export XDG_CONFIG_HOME="$KDE_STACK_DIR/config"
export XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland
# What the tests read to know the desktop (as scripts/desktop-session.sh sets it).
kwin_version=$(dpkg-query -W -f='${Version}' kwin-wayland 2>/dev/null || echo 0)
kwin_version=${kwin_version#*:}
export TAPWRIGHT_DESKTOP=kde TAPWRIGHT_DESKTOP_DIR="$KDE_STACK_DIR"
export TAPWRIGHT_DESKTOP_VERSION=${kwin_version%%.*}
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# The bus's own messages go to a log; the command writes through two pipes to this script's
# output.
export KDE_STACK_OUT="$KDE_STACK_DIR/out" KDE_STACK_ERR="$KDE_STACK_DIR/err"
mkfifo "$KDE_STACK_OUT" "$KDE_STACK_ERR"
cat "$KDE_STACK_OUT" &
out_pid=$!
cat "$KDE_STACK_ERR" >&2 &
err_pid=$!
status=0
dbus-run-session -- "$here/with-kde.sh" --inside-bus "$@" >"$KDE_STACK_DIR/bus.log" 2>&1 ||
  status=$?
# The readers end when the command's side has closed the pipes; one that still waits for the
# command to open them (the desktop did not start) is stopped.
for _ in $(seq 40); do
  kill -0 "$out_pid" 2>/dev/null || kill -0 "$err_pid" 2>/dev/null || break
  sleep 0.05
done
kill "$out_pid" "$err_pid" 2>/dev/null || true
wait "$out_pid" "$err_pid" 2>/dev/null || true
exit "$status"
