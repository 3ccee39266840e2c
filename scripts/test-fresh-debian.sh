#!/usr/bin/env bash
# Tries the README's two commands as a new user on Debian 13 or 14 would: in a fresh minimal
# Debian root (mmdebstrap's minbase variant, with git and nothing else), a clone of this
# checkout's commit, then `scripts/run.sh` (the window shown on an Xvfb of the host, its
# screenshot kept in build/artifacts/fresh-debianN-window.png, then closed with Alt+F4) and
# `scripts/test.sh` (every test, on the root's own Xvfb). Each installs what it needs from the
# root's mirror, as a user's would; the root is made afresh every time and removed at the end.
# The downloaded packages are kept between runs in a cache beside the Debian roots, so a second
# run downloads nothing (the root is new all the same). Needs root and the network.
#   scripts/test-fresh-debian.sh 13|14
#   TAPWRIGHT_ROOT_CACHE=DIR ...       the cache folder (default ~/.cache/tapwright)
. "$(dirname "$0")/lib/preamble.sh"
release=${1:-}
case $release in
  13) suite=trixie ;;
  14) suite=forky ;;
  *)
    sed -n '2,11p' "$0" >&2
    exit 2
    ;;
esac
[[ $(id -u) -eq 0 ]] || exec sudo "$0" "$@"
# Seconds since the start of the whole check, also in the namespace below.
export TAPWRIGHT_FRESH_START=${TAPWRIGHT_FRESH_START:-$(date +%s)}
say() { echo "test-fresh-debian $release: $* ($(($(date +%s) - TAPWRIGHT_FRESH_START)) s)"; }

# In a private mount namespace, with the host's X server in $DISPLAY: the root $2, the apt
# cache $3; runs the two commands there.
if [[ ${2:-} == --inside ]]; then
  root=$3 archives=$4
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs -o mode=755 tmpfs "$root/run"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  mount --bind "$archives" "$root/var/cache/apt/archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # A user's shell in the clone: root's home, the system's PATH, nothing of this host but the
  # display.
  in_root=(chroot "$root" /usr/bin/env -i HOME=/root
    PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin TERM="${TERM:-dumb}" LANG=C.UTF-8)
  say "scripts/run.sh"
  # The window of the program that run.sh installs, builds and then becomes.
  SCREENSHOT_PATIENCE=1800 scripts/screenshot.sh --take \
    "build/artifacts/fresh-debian$release-window.png" \
    "${in_root[@]}" DISPLAY="$DISPLAY" /bin/bash -c 'cd /root/tapwright && exec scripts/run.sh'
  say "scripts/run.sh: passed"
  say "scripts/test.sh"
  "${in_root[@]}" /bin/bash -c 'cd /root/tapwright && scripts/test.sh'
  say "scripts/test.sh: passed"
  exit 0
fi

scripts/install-deps.sh --tools
if ! command -v mmdebstrap >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends mmdebstrap
fi
cache_root=${TAPWRIGHT_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tapwright}
archives="$cache_root/apt-archives-debian$release"
mkdir -p "$archives/partial" build/artifacts
root=$(mktemp -d "$cache_root/fresh-debian$release.XXXXXX")
finish() {
  local status=$?
  # Whatever still runs in the root (started by the commands above) ends with it.
  local proc
  for proc in /proc/[0-9]*; do
    [[ $(readlink "$proc/root" 2>/dev/null) == "$root" ]] && kill -9 "${proc#/proc/}" 2>/dev/null
  done
  rm -rf --one-file-system "$root"
  exit "$status"
}
trap finish EXIT

mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[[ -n $mirror ]] || mirror=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
[[ -n $mirror ]] || mirror=http://deb.debian.org/debian
options=(--variant=minbase --mode=root --include=git)
# The mirror's forky Release file is past its Valid-Until date.
[[ $release == 14 ]] && options+=(--aptopt='Acquire::Check-Valid-Until "false"')
say "making a fresh minimal root in $root"
# The packages it downloads come from, and go to, the cache; the root keeps none.
if ! mmdebstrap "${options[@]}" \
  --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && mount --bind '$archives' \"\$1/var/cache/apt/archives\"" \
  --customize-hook="umount \"\$1/var/cache/apt/archives\"" \
  "$suite" "$root" "deb $mirror $suite main" >"$root.log" 2>&1; then
  tail -40 "$root.log" >&2
  rm -f "$root.log"
  exit 1
fi
rm -f "$root.log"
say "the root: $(du -sh --one-file-system "$root" | cut -f1), $(chroot "$root" git --version)"
# The clone, of this checkout's commit (what a user gets with git clone).
commit=$(git rev-parse HEAD)
git clone -q --no-checkout "$(git rev-parse --show-toplevel)" "$root/root/tapwright"
git -C "$root/root/tapwright" checkout -q --detach "$commit"
say "cloned $commit"

env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE scripts/env/with-x.sh \
  unshare --mount --propagation private "$0" "$release" --inside "$root" "$archives"
say "the README's two commands on a fresh Debian $release: passed"
