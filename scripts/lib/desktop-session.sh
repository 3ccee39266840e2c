#!/usr/bin/env bash
# The inside of scripts/env/with-debian.sh, with-gnome.sh and with-kde.sh (through
# desktop-namespaces.sh): runs in a private pid, net and mount namespace (the root's own or
# the host's files) and starts one desktop headless, with a session bus, a fresh
# XDG_RUNTIME_DIR, configuration and data folders, the desktop's portal backend and
# xdg-desktop-portal with that backend alone; then runs the command there and removes it all.
# Not meant to be started by hand.
#   desktop-session.sh gnome|kde|sway|none COMMAND [ARG...]
# The command sees WAYLAND_DISPLAY, DISPLAY and XAUTHORITY (Xwayland), the session bus, and
#   TAPWRIGHT_DESKTOP      gnome, kde or sway (unset for none)
#   TAPWRIGHT_DESKTOP_VERSION  its major version (48 or 50, 6, 1)
#   TAPWRIGHT_DESKTOP_DIR  the session's folder; portal.pid holds the portal's process id
# and on sway SWAYSOCK, SWAY_STACK_DIR and SWAY_STACK_CONFIG (see sway-desktop.sh here).
# Another desktop is added as one more start_NAME function below.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
desktop=$1
shift

has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}
# owned_by NAME PID: whether NAME's owner is the connection of process PID.
owned_by() {
  local owner
  owner=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetNameOwner "string:$1" 2>/dev/null | sed -n 's/^ *string "\(.*\)"$/\1/p')
  [[ -n $owner ]] && dbus-send --session --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "string:$owner" \
    2>/dev/null | grep -q "uint32 $2\$"
}
# offers NAME INTERFACE: whether NAME's object /org/freedesktop/portal/desktop has INTERFACE.
offers() {
  dbus-send --session --print-reply --dest="$1" /org/freedesktop/portal/desktop \
    org.freedesktop.DBus.Introspectable.Introspect 2>/dev/null | grep -q "interface name=\"$2\""
}
# wait_for SECONDS COMMAND...: until the command succeeds; false after the time.
wait_for() {
  local tenths=$(($1 * 10))
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
say() { echo "desktop-session: $*" >&2; }
version_of() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "?"; }
# The major version of a package: 48 for 48.7-1, 6 for 4:6.3.6-1.
major_of() {
  local v
  v=$(version_of "$1")
  v=${v#*:}
  echo "${v%%.*}"
}
# Whether a package's upstream version is at least VERSION (6.4 for 4:6.7.4-1).
version_at_least() {
  local v
  v=$(version_of "$1")
  v=${v#*:}
  [[ $v != "?" ]] && dpkg --compare-versions "${v%%-*}" ge "$2"
}

dir=$(mktemp -d /tmp/tapwright-desktop.XXXXXX)
pids=()
cleanup() {
  local status=$?
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ -n ${KEEP_DESKTOP_LOGS:-} ]]; then
    mkdir -p "$KEEP_DESKTOP_LOGS" && cp "$dir"/*.log "$KEEP_DESKTOP_LOGS"/ 2>/dev/null || true
  fi
  rm -rf "$dir" 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT
mkdir -m 0700 "$dir/runtime"
mkdir "$dir/config" "$dir/data" "$dir/cache" "$dir/state" "$dir/home" "$dir/portals" "$dir/bin"
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_CONFIG_HOME="$dir/config"
export XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" XDG_STATE_HOME="$dir/state"
export XDG_SESSION_TYPE=wayland TAPWRIGHT_DESKTOP_DIR="$dir"
unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS
mkdir -p -m 1777 /tmp/.X11-unix
# The program's desktop entry, where its package puts it for a user: the desktops know a
# program's shortcuts and permissions by its application id, and that by its entry. An entry
# whose program is not on the PATH counts for nothing; the tests start the program from its
# build, so the entry's command here is one that is there.
mkdir -p "$XDG_DATA_HOME/applications"
sed 's/^Exec=.*/Exec=true/' "$here/../../packaging/linux/example.norvane.Tapwright.desktop" \
  >"$XDG_DATA_HOME/applications/example.norvane.Tapwright.desktop"

# The session bus starts the installed services on demand, all but the GTK portal backend:
# the tests take its name, one of the few that GNOME Shell shows its window list to.
mkdir "$dir/services"
for f in /usr/share/dbus-1/services/*.service; do
  [[ ${f##*/} == org.freedesktop.impl.portal.desktop.gtk.service ]] || ln -s "$f" "$dir/services/"
done
cat >"$dir/session.conf" <<CONF
<busconfig><type>session</type><keep_umask/><listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
<auth>EXTERNAL</auth><servicedir>$dir/services</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
dbus-daemon --config-file="$dir/session.conf" --nofork --nopidfile >"$dir/bus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
wait_for 10 test -S "$XDG_RUNTIME_DIR/bus" || { say "no session bus"; exit 1; }

# An empty system bus of the session's own: the desktop looks for one, and the machine's
# (which would start the system's services) stays out of it.
start_system_bus() {
  mkdir -p /run/dbus
  cat >"$dir/system.conf" <<'CONF'
<busconfig><type>system</type><listen>unix:path=/run/dbus/system_bus_socket</listen>
<auth>EXTERNAL</auth><policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/><allow user="*"/></policy></busconfig>
CONF
  dbus-daemon --config-file="$dir/system.conf" --nofork --nopidfile >"$dir/system-bus.log" 2>&1 &
  pids+=($!)
  wait_for 10 test -S /run/dbus/system_bus_socket || { say "no system bus"; exit 1; }
}

# The X display that Xwayland serves (its socket in /tmp/.X11-unix) and its cookie file.
find_display() {
  local s
  for s in /tmp/.X11-unix/X*; do
    [[ -S $s ]] || continue
    export DISPLAY=":${s##*/X}"
    return 0
  done
  return 1
}
find_xauthority() {
  local f
  for f in "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* "$XDG_RUNTIME_DIR"/xauth_*; do
    [[ -f $f ]] && export XAUTHORITY="$f" && return 0
  done
  return 1
}

start_gnome() {
  export XDG_CURRENT_DESKTOP=GNOME
  cp /usr/share/xdg-desktop-portal/portals/gnome.portal "$dir/portals/"
  mkdir -p "$XDG_CONFIG_HOME/xdg-desktop-portal"
  printf '[preferred]\ndefault=gnome\n' >"$XDG_CONFIG_HOME/xdg-desktop-portal/portals.conf"
  start_system_bus
  # The overview's hot corner, animations and the screen lock would get in the tests' way.
  gsettings set org.gnome.desktop.interface enable-hot-corners false 2>/dev/null || true
  gsettings set org.gnome.desktop.interface enable-animations false 2>/dev/null || true
  gsettings set org.gnome.desktop.screensaver lock-enabled false 2>/dev/null || true
  gsettings set org.gnome.desktop.session idle-delay 0 2>/dev/null || true
  # The tests drive the program's window with xdotool (XTEST). Mutter 50 starts Xwayland with
  # -enable-ei-portal, and Xwayland then asks the remote-desktop portal at each fake input, with
  # the same "Remote Desktop" dialog as the program's. Without it, Xwayland keeps fake input to
  # itself as with GNOME 48, and the desktop's pointer stays where the tests put it. Mutter runs
  # /usr/bin/Xwayland: a copy without the option stands there in this session's mounts.
  if version_at_least mutter-common 50; then
    cp /usr/bin/Xwayland "$dir/bin/Xwayland.real"
    cat >"$dir/bin/Xwayland" <<XWAYLAND
#!/bin/bash
args=()
for a in "\$@"; do [[ \$a == -enable-ei-portal ]] || args+=("\$a"); done
exec "$dir/bin/Xwayland.real" "\${args[@]}"
XWAYLAND
    chmod +x "$dir/bin/Xwayland"
    mount --bind "$dir/bin/Xwayland" /usr/bin/Xwayland
  fi
  gnome-shell --headless --wayland --virtual-monitor 1280x1024 >"$dir/shell.log" 2>&1 &
  pids+=($!)
  wait_for 90 has_owner org.gnome.Mutter.RemoteDesktop || { say "gnome-shell did not start"; tail -20 "$dir/shell.log" >&2; exit 1; }
  local s
  for s in "$XDG_RUNTIME_DIR"/wayland-*; do
    [[ -S $s ]] && export WAYLAND_DISPLAY="${s##*/}" && break
  done
  wait_for 30 find_display || { say "no Xwayland"; exit 1; }
  wait_for 30 find_xauthority || true
  # Custom shortcuts (Settings, Keyboard) are run by the settings daemon's media-keys plugin,
  # which keeps them in dconf and has the shell grab their keys.
  local media_keys=/usr/libexec/gsd-media-keys
  if [[ -x $media_keys ]]; then
    "$media_keys" >"$dir/media-keys.log" 2>&1 &
    pids+=($!)
    wait_for 30 has_owner org.gnome.SettingsDaemon.MediaKeys || say "gsd-media-keys did not start"
  fi
  backend_name=org.freedesktop.impl.portal.desktop.gnome
  backend=()  # started by the bus when the portal asks for it: it must see the desktop
  export TAPWRIGHT_DESKTOP_VERSION
  TAPWRIGHT_DESKTOP_VERSION=$(major_of gnome-shell)
  versions="GNOME Shell $(version_of gnome-shell), mutter $(version_of mutter-common), xdg-desktop-portal-gnome $(version_of xdg-desktop-portal-gnome)"
  # Its shortcuts provider, where the control center has one (GNOME 48.7 and later).
  [[ $(version_of gnome-control-center) == "?" ]] ||
    versions+=", gnome-control-center $(version_of gnome-control-center)"
}

start_kde() {
  export XDG_CURRENT_DESKTOP=KDE
  cp /usr/share/xdg-desktop-portal/portals/kde.portal "$dir/portals/"
  mkdir -p "$XDG_CONFIG_HOME/xdg-desktop-portal" "$XDG_CONFIG_HOME/menus"
  printf '[preferred]\ndefault=kde\n' >"$XDG_CONFIG_HOME/xdg-desktop-portal/portals.conf"
  # KWin hands its restricted interfaces (fake input) to the portal only when it finds the
  # portal's desktop file, and the index of those is made from the applications menu.
  cat >"$XDG_CONFIG_HOME/menus/applications.menu" <<'MENU'
<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/><Include><All/></Include></Menu>
MENU
  # From Plasma 6.4 the portal asks with a dialog before it binds a shortcut id it has not
  # stored for the application, and a key works only once bound in the session: the program's
  # F2 and Escape are stored ahead, as a user who once added them has them (KDE keeps them per
  # component, named by the application id), so that each bind is answered at once.
  if version_at_least kwin-wayland 6.4; then
    cat >"$XDG_CONFIG_HOME/kglobalshortcutsrc" <<'SHORTCUTS'
[example.norvane.Tapwright]
_k_friendly_name=Tapwright
tapwright_Escape=Escape,Escape,Tapwright: Escape
tapwright_F2=F2,F2,Tapwright: F2
SHORTCUTS
  fi
  # The tests drive the program's window with xdotool: it moves the pointer with a warp, which
  # stays inside Xwayland, and clicks and types with XTEST. KWin 6.7 hands Xwayland an EIS
  # socket (LIBEI_SOCKET), and Xwayland then sends XTEST's buttons and keys to KWin, which
  # delivers them where its own pointer stands, not where the warp put Xwayland's: after the
  # first move the clicks land on another window or on none. Without that socket Xwayland keeps
  # fake input to itself, as on Plasma 6.3 and GNOME, and the desktop's pointer stays where the
  # tests put it. KWin runs /usr/bin/Xwayland: a wrapper that drops the socket from its
  # environment stands there in this session's mounts. Should Xwayland connect anyway, KWin lets
  # it without asking.
  printf '[Xwayland]\nXwaylandEisNoPrompt=true\n' >"$XDG_CONFIG_HOME/kwinrc"
  cp /usr/bin/Xwayland "$dir/bin/Xwayland.real"
  cat >"$dir/bin/Xwayland" <<XWAYLAND
#!/bin/bash
unset LIBEI_SOCKET
exec "$dir/bin/Xwayland.real" "\$@"
XWAYLAND
  chmod +x "$dir/bin/Xwayland"
  mount --bind "$dir/bin/Xwayland" /usr/bin/Xwayland
  # The installed KWin carries a file capability that a container cannot grant; a copy has
  # none. Qt finds KWin's platform plugin only if the name ends so.
  cp /usr/bin/kwin_wayland "$dir/bin/kwin_wayland"
  # Plasma 5's KWin would start the activities manager too, of no use to the session.
  local activities=()
  version_at_least kwin-wayland 6 || activities=(--no-kactivities)
  "$dir/bin/kwin_wayland" --virtual --xwayland --no-lockscreen "${activities[@]}" \
    --socket tapwright-kde --width 1280 --height 1024 >"$dir/kwin.log" 2>&1 &
  pids+=($!)
  export WAYLAND_DISPLAY=tapwright-kde
  wait_for 60 has_owner org.kde.KWin || { say "KWin did not start"; tail -20 "$dir/kwin.log" >&2; exit 1; }
  wait_for 30 find_display || { say "no Xwayland"; exit 1; }
  wait_for 10 find_xauthority || true
  # Xwayland drops the first fake event it is given, as it finds no EIS socket: one key
  # release of nothing, before the tests' first click.
  xdotool keyup Shift_L 2>/dev/null || true
  backend_name=org.freedesktop.impl.portal.desktop.kde
  local libexec=/usr/lib/x86_64-linux-gnu/libexec
  [[ -x $libexec/xdg-desktop-portal-kde ]] || libexec=/usr/libexec
  # The portal's dialogs are Qt Quick (its consent and, from 6.4, its shortcut confirmation):
  # with no GL here they draw with Qt Quick's software renderer. From 6.4 the root has the QML
  # modules they import, and the tests answer them with the keyboard.
  backend=(env QT_QPA_PLATFORM=wayland QT_QUICK_BACKEND=software "$libexec/xdg-desktop-portal-kde")
  if version_at_least kwin-wayland 6.4; then
    export TAPWRIGHT_KDE_DIALOGS=1
  fi
  export TAPWRIGHT_DESKTOP_VERSION
  TAPWRIGHT_DESKTOP_VERSION=$(major_of kwin-wayland)
  versions="KWin $(version_of kwin-wayland), xdg-desktop-portal-kde $(version_of xdg-desktop-portal-kde)"
}

# sway runs as root here (sway 1.8 and later do; 1.7 refused). xdg-desktop-portal-wlr offers
# neither RemoteDesktop nor GlobalShortcuts (and ends without PipeWire): the program takes the
# virtual pointer and sway's IPC instead, and the session has no portal.
start_sway() {
  # shellcheck source=scripts/lib/sway-desktop.sh
  . "$here/sway-desktop.sh"
  start_sway_desktop "$dir" || exit 1
  portal=false
  export TAPWRIGHT_DESKTOP_VERSION
  TAPWRIGHT_DESKTOP_VERSION=$(major_of sway)
  local wlroots
  wlroots=$(dpkg-query -W -f='${Depends}' sway | grep -o 'libwlroots[-0-9.]*' | head -n 1)
  versions="sway $(version_of sway), wlroots $(version_of "$wlroots")"
}

portal=true
case $desktop in
  gnome) start_gnome ;;
  kde) start_kde ;;
  sway) start_sway ;;
  none) ;;
  *)
    say "no such desktop: $desktop"
    exit 2
    ;;
esac

if [[ $desktop != none ]]; then
  export TAPWRIGHT_DESKTOP=$desktop
  dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME \
    XDG_STATE_HOME HOME >/dev/null 2>&1 || true
  if $portal; then
    if ((${#backend[@]})); then
      "${backend[@]}" >"$dir/backend.log" 2>&1 &
      pids+=($!)
      wait_for 30 has_owner "$backend_name" || { say "no portal backend"; exit 1; }
      # The backend owns its name before it has put up its objects, and the portal offers only
      # what the backend had when it looked.
      wait_for 30 offers "$backend_name" org.freedesktop.impl.portal.RemoteDesktop ||
        { say "the portal backend offers no RemoteDesktop"; exit 1; }
    fi
    XDG_DESKTOP_PORTAL_DIR="$dir/portals" /usr/libexec/xdg-desktop-portal -r >"$dir/portal.log" 2>&1 &
    pids+=($!)
    echo $! >"$dir/portal.pid"
    # The desktop asks the portal before this one is up (the KDE backend's Qt reads its
    # settings), and the bus then starts one of its own, with the machine's portal
    # configuration; this one replaces it once it is up. Until then the name's owner is that
    # other one, and a session opened there goes when it is replaced.
    wait_for 60 owned_by org.freedesktop.portal.Desktop "$(cat "$dir/portal.pid")" ||
      { say "no portal"; exit 1; }
    wait_for 30 offers org.freedesktop.portal.Desktop org.freedesktop.portal.RemoteDesktop ||
      { say "the portal offers no RemoteDesktop"; exit 1; }
    versions+=", xdg-desktop-portal $(version_of xdg-desktop-portal)"
  fi
  . /etc/os-release
  say "$PRETTY_NAME: $versions, Xwayland $(version_of xwayland)"
fi

"$@"
