#!/usr/bin/env bash
# Makes a Debian root folder with mmdebstrap, for one of two releases:
#   13  trixie: GNOME 48, KDE Plasma 6.3, sway 1.10, Debian 13's GCC 14 and Qt 6.8
#   14  forky:  GNOME 50, KDE Plasma 6.7, sway 1.12, labwc 0.20, GCC 16, Qt 6.11 and libei
# each with the desktops' portals and what building and testing the program needs there.
# scripts/env/with-debian.sh runs commands inside it.
#
# The root is made into a cache folder outside the checkout and reused while it was made by
# this same recipe (a stamp holds the hash of the package list and options), so a second run
# returns at once. Roots of an older recipe of the same release are removed; the other
# release's root is left alone. It prints its wall time on standard error and the root's folder
# as the last line of standard output. Needs root (mmdebstrap --mode=root).
#   scripts/lib/build-debian-root.sh 13|14      print the root, making it first if needed
#   TAPWRIGHT_ROOT_CACHE=DIR ...                the cache root (default ~/.cache/tapwright)
. "$(dirname "$0")/preamble.sh"
. scripts/lib/cached-build.sh
start=$(date +%s)

release=${1:-}
shift || true
case $release in
  13) suite=trixie ;;
  14) suite=forky ;;
  *)
    echo "usage: $0 13|14" >&2
    exit 2
    ;;
esac
name=debian$release
cache_root=${TAPWRIGHT_ROOT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tapwright}

packages_13=(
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
  libsystemd-dev libcanberra-dev libei-dev libeis-dev libwayland-dev wayland-protocols libwayland-bin libxkbcommon-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-xinput-dev libxcb-keysyms1-dev libxcb-xkb-dev x11proto-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  fonts-liberation fonts-comic-neue fonts-dejavu-core
  # driving the program's window (on Xwayland) in the tests
  xdotool x11-utils
  # the stand-in portal's tests, with its EIS server: an X server and window manager of their
  # own (its keymap set by setxkbmap), the stand-in's D-Bus binding
  xvfb xauth x11-xkb-utils openbox python3-dbus
)
packages_14=(
  # the session: its buses, X11 clients on Wayland, the portal front end
  dbus dbus-daemon dbus-bin xwayland xdg-desktop-portal libglib2.0-bin
  # GNOME: the shell (mutter inside), its portal backend, the control center (its global
  # shortcuts provider asks before a new shortcut is bound), the settings it keeps in dconf
  gnome-shell xdg-desktop-portal-gnome gnome-control-center dconf-gsettings-backend dconf-service
  gnome-settings-daemon
  # KDE Plasma: KWin (kwin-common has the screencast plugin and kglobalacceld), the portal
  # backend and its Qt platform; the portal's Qt Quick dialogs drawn by Mesa's software
  # renderer, with the QML modules they use; kwriteconfig6 for the desktop's settings files
  kwin-wayland kwin-common xdg-desktop-portal-kde qt6-wayland
  libgl1-mesa-dri libegl-mesa0 qml6-module-org-kde-desktop qml6-module-qtquick-window
  qml6-module-qtqml-workerscript qml6-module-qtquick-dialogs libkf6config-bin
  # sway and labwc with the wlroots portal backend; pressing keys there (a virtual keyboard),
  # letting the tests into their Xwayland
  sway labwc xdg-desktop-portal-wlr wtype x11-xserver-utils
  # the tests' own helpers inside a desktop (D-Bus calls that own a name, screenshots)
  python3-gi gir1.2-glib-2.0
  # building the program and its tests (and the emulated input library)
  g++ cmake ninja-build pkg-config ccache libgtest-dev libgmock-dev
  libsystemd-dev libcanberra-dev libwayland-dev wayland-protocols libwayland-bin libxkbcommon-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-xinput-dev libxcb-keysyms1-dev libxcb-xkb-dev x11proto-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev libei-dev libeis-dev
  fonts-liberation fonts-comic-neue fonts-dejavu-core
  # driving the program's window (on Xwayland) in the tests
  xdotool x11-utils
  # the stand-in portal's tests, with its EIS server: an X server and window manager of their
  # own (its keymap set by setxkbmap), the stand-in's D-Bus binding
  xvfb xauth x11-xkb-utils openbox python3-dbus
)
options=(--variant=minbase --mode=root --aptopt='APT::Install-Recommends "false"')
packages=("${packages_13[@]}")
if [[ $release == 14 ]]; then
  packages=("${packages_14[@]}")
  # The mirror's forky Release file is past its Valid-Until date.
  options+=(--aptopt='Acquire::Check-Valid-Until "false"')
fi
recipe_hash=$( (
  echo "$suite"
  printf '%s\n' "${packages[@]}" "${options[@]}"
) | recipe_hash)
root="$cache_root/$name-$recipe_hash"

say() { echo "build-debian-root $release: $*" >&2; }

if cached_build_ready "$root" "$recipe_hash"; then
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
# Roots of an older recipe of this release are of no further use.
cached_build_remove_others "$cache_root/$name" "$root"
work="$root.work"
rm -rf --one-file-system "$work"
say "making the root (some minutes)"
include=$(
  IFS=,
  echo "${packages[*]}"
)
if ! mmdebstrap "${options[@]}" --include="$include" "$suite" "$work" "deb $mirror $suite main" \
  >"$cache_root/$name.log" 2>&1; then
  tail -40 "$cache_root/$name.log" >&2
  exit 1
fi
# Nothing of the host's configuration, no package cache: only what the root itself needs.
rm -rf "$work"/var/cache/apt/archives/*.deb "$work"/var/lib/apt/lists/*_Packages
cached_build_done "$work" "$recipe_hash"
rm -rf --one-file-system "$root"
mv "$work" "$root"
say "made $root in $(($(date +%s) - start)) s, $(du -sh --one-file-system "$root" | cut -f1)"
echo "$root"
