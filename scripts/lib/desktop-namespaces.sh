#!/usr/bin/env bash
# Runs scripts/lib/desktop-session.sh DESKTOP COMMAND... in a private pid, net and mount namespace:
# every process the desktop or its bus starts ends with it, its sockets (Xwayland's abstract
# ones too) and mounts are its own. With ROOT "/", on the host's own files; else chrooted into
# ROOT (a folder made by scripts/lib/build-debian-root.sh) with the checkout at /src, where the
# command starts. Needs root. Used by scripts/env/with-debian.sh, with-gnome.sh and with-kde.sh.
#   scripts/lib/desktop-namespaces.sh ROOT gnome|kde|sway|none COMMAND [ARG...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
checkout=$(cd "$here/../.." && pwd)
root=$1
shift

if [[ ${1:-} == --inside ]]; then
  shift
  # In the new namespaces: mounts made here go when the namespace does.
  if [[ $root == / ]]; then
    # The host's /run and X sockets stay out: a private system bus and Xwayland of our own.
    mkdir -p /run/dbus /tmp/.X11-unix
    mount -t tmpfs -o mode=755 tmpfs /run/dbus
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
    exec "$here/desktop-session.sh" "$@"
  fi
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=755 tmpfs "$root/run"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mkdir -p "$root/src"
  mount --bind "$checkout" "$root/src"
  # The compiler cache of builds in the root, kept beside the root.
  mkdir -p "$root.ccache" "$root/var/cache/ccache"
  mount --bind "$root.ccache" "$root/var/cache/ccache"
  cd "$root"
  exec chroot "$root" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    TERM="${TERM:-dumb}" LANG=C.UTF-8 CI="${CI:-}" CCACHE_DIR=/var/cache/ccache \
    KEEP_DESKTOP_LOGS="${KEEP_DESKTOP_LOGS:+/src/${KEEP_DESKTOP_LOGS#"$checkout"/}}" \
    TAPWRIGHT_SCREENSHOTS="${TAPWRIGHT_SCREENSHOTS:+/src/${TAPWRIGHT_SCREENSHOTS#"$checkout"/}}" \
    /bin/bash -c 'cd /src && exec scripts/lib/desktop-session.sh "$@"' desktop-session "$@"
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "desktop-namespaces: needs root (namespaces, mounts, chroot)" >&2
  exit 1
fi
proc=/proc
[[ $root == / ]] || proc="$root/proc"
exec unshare --pid --fork --kill-child --mount --propagation private --net --mount-proc="$proc" \
  "$here/desktop-namespaces.sh" "$root" --inside "$@"
