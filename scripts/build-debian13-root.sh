#!/usr/bin/env bash
# Makes a Debian 13 (trixie) root folder with mmdebstrap: the current desktops (GNOME 48,
# KDE Plasma 6, sway 1.10) with their portals, and what building and testing the program needs
# there (Debian 13's GCC and Qt). scripts/with-debian13.sh runs commands inside it.
#
# The root is made into a cache folder outside the checkout and reused while it was made by
# this same recipe (a stamp holds the hash of the package list and options), so a second run
# returns at once. It prints its wall time on standard error and the root's folder as the last
# line of standard output. Needs root (mmdebstrap --mode=root).
#   scripts/build-debian13-root.sh              print the root, making it first if needed
#   TAPWRIGHT_ROOT_CACHE=DIR ...                the cache root (default ~/.cache/tapwright)
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

suite=trixie
cache_root=${TAPWRIGHT_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tapwright}

packages=(
  # the session: its buses, X11 clients on Wayland, the portal front end
  dbus dbus-daemon dbus-bin xwayland xdg-desktop-portal libglib2.0-bin
  # GNOME: the shell (mutter inside), its portal backend
  gnome-shell xdg-desktop-portal-gnome
  # KDE Plasma: KWin (kwin-common has the screencast plugin and kglobalacceld, without which the
  # portal's sessions fail), the portal backend and its Qt platform
  kwin-wayland kwin-common xdg-desktop-portal-kde qt6-wayland
  # sway and its portal backend; pressing keys there (a virtual keyboard), letting the tests
  # into its Xwayland
  sway xdg-desktop-portal-wlr wtype x11-xserver-utils
  # the tests' own helpers inside a desktop (D-Bus calls that own a name, screenshots)
  python3-gi gir1.2-glib-2.0
  # building the program and its tests
  g++ cmake ninja-build pkg-config ccache libgtest-dev libgmock-dev
  libsystemd-dev libcanberra-dev libei-dev libwayland-dev wayland-protocols libwayland-bin libxkbcommon-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-xinput-dev libxcb-keysyms1-dev libxcb-xkb-dev x11proto-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  fonts-liberation fonts-comic-neue fonts-dejavu-core
  # driving the program's window (on Xwayland) in the tests
  xdotool x11-utils
)
options=(--variant=minbase --mode=root --aptopt='APT::Install-Recommends "false"')
recipe_hash=$( (
  echo "$suite"
  printf '%s\n' "${packages[@]}" "${options[@]}"
) | sha256sum | cut -c1-12)
root="$cache_root/debian13-$recipe_hash"

say() { echo "build-debian13-root: $*" >&2; }

if [[ -f "$root/.tapwright-stamp" && "$(cat "$root/.tapwright-stamp")" == "$recipe_hash" ]]; then
  say "reusing $root ($(($(date +%s) - start)) s)"
  echo "$root"
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  say "needs root (mmdebstrap --mode=root, and the desktops' namespaces)"
  exit 1
fi
if ! command -v mmdebstrap >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends mmdebstrap >&2
fi

# The host's own Debian mirror serves every suite.
mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[[ -n $mirror ]] || mirror=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
[[ -n $mirror ]] || mirror=http://deb.debian.org/debian

mkdir -p "$cache_root"
# Roots of an older recipe are of no further use.
for old in "$cache_root"/debian13-*; do
  [[ -e $old && $old != "$root" ]] && rm -rf --one-file-system "$old"
done
work="$root.work"
rm -rf --one-file-system "$work"
say "making the root (some minutes)"
include=$(
  IFS=,
  echo "${packages[*]}"
)
if ! mmdebstrap "${options[@]}" --include="$include" "$suite" "$work" "deb $mirror $suite main" \
  >"$cache_root/debian13.log" 2>&1; then
  tail -40 "$cache_root/debian13.log" >&2
  exit 1
fi
# Nothing of the host's configuration, no package cache: only what the root itself needs.
rm -rf "$work"/var/cache/apt/archives/*.deb "$work"/var/lib/apt/lists/*_Packages
echo "$recipe_hash" >"$work/.tapwright-stamp"
rm -rf --one-file-system "$root"
mv "$work" "$root"
say "made $root in $(($(date +%s) - start)) s, $(du -sh --one-file-system "$root" | cut -f1)"
echo "$root"
