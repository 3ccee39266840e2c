#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tapwright need.
# Only packages that are missing are installed, so a second run is quick.
#   scripts/install-deps.sh            build and run the program, run the Linux tests
#   scripts/install-deps.sh --windows  also the mingw-w64 cross compiler and Wine
#   scripts/install-deps.sh --wayland  also the headless desktops of the Wayland tests: KDE
#                                      Plasma (KWin, its portal) and GNOME (the shell, its
#                                      portal), and mmdebstrap, which makes the Debian 13 root
#                                      of the newer desktops
#   scripts/install-deps.sh --sway     also a headless sway desktop for the sway tests, wtype
#                                      to press keys there and xhost to let the tests into
#                                      its Xwayland
. "$(dirname "$0")/lib/preamble.sh"

packages=(
  # toolchain and test frameworks
  g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev clang libclang-rt-14-dev clang-format
  # Wayland backend: D-Bus (sd-bus) for the desktop portals, the desktop's event sounds; the
  # Wayland client library, protocols and keymaps of the tests' witness window
  libsystemd-dev libcanberra-dev libwayland-dev wayland-protocols libwayland-bin libxkbcommon-dev
  # X11 backend: XTest injection, XInput2 for the recording test client, key symbols, XKB
  libxcb1-dev libxcb-xtest0-dev libxcb-xinput-dev libxcb-keysyms1-dev libxcb-xkb-dev x11proto-dev
  # the window
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # fonts that stand in for the form's fonts
  fonts-liberation fonts-comic-neue fonts-dejavu-core
  # a real desktop for the integration tests
  xvfb xauth xdotool openbox x11-utils x11-xkb-utils strace
  # pasting long texts in the bad-input tests
  xclip
  # the Debian package: shlibdeps, and the checks of the package and its desktop integration
  dpkg-dev lintian desktop-file-utils appstream
  # the benchmark driver, and the scheduler trace of its --trace runs
  python3 linux-perf
  # the stand-in desktop portal of the portal tests, on a private session bus
  dbus-daemon python3-dbus python3-gi
)
case "${1:-}" in
  --windows)
    packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 googletest nsis patch unzip
      imagemagick)
    ;;
  --wayland)
    packages+=(kwin-wayland xwayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5 dbus
      dbus-bin gnome-shell xdg-desktop-portal-gnome libglib2.0-bin mmdebstrap
      gnome-settings-daemon dconf-gsettings-backend dconf-service)
    ;;
  --sway)
    packages+=(sway xwayland wtype x11-xserver-utils)
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
