#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tapwright need, by the names
# of the Debian release it runs on (12 bookworm, 13 trixie, 14 forky). Only packages that are
# missing are installed, so a second run is quick. Flavours add up; with none it is --test.
#   scripts/install-deps.sh --run      build and run the program (scripts/run.sh)
#   scripts/install-deps.sh [--test]   also build and run the tests (scripts/test.sh)
#   scripts/install-deps.sh --tools    also the checks beyond the tests: clang-format, clang and
#                                      its fuzzer runtime, the Debian package's checking tools,
#                                      the benchmarks' profiler, ImageMagick for screenshots
#   scripts/install-deps.sh --windows  also the mingw-w64 cross compiler, Wine and NSIS
#   scripts/install-deps.sh --wayland  also the headless desktops of the Wayland tests: KDE
#                                      Plasma (KWin, its portal) and GNOME (the shell, its
#                                      portal), and mmdebstrap, which makes the Debian 13 and 14
#                                      roots of the newer desktops
#   scripts/install-deps.sh --sway     also a headless sway desktop for the sway tests, wtype
#                                      to press keys there and xhost to let the tests into
#                                      its Xwayland
# The last three are CI's, on Debian 12. On any other system it names what to install and
# stops; TAPWRIGHT_NO_INSTALL=1 skips it all (everything installed by hand).
. "$(dirname "$0")/lib/preamble.sh"

[[ ${TAPWRIGHT_NO_INSTALL:-0} == 1 ]] && exit 0

release=""
if [[ -r /etc/os-release ]]; then
  # shellcheck disable=SC1091
  os_id=$(. /etc/os-release && echo "${ID:-}")
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  system=$(. /etc/os-release && echo "${PRETTY_NAME:-$ID}")
  if [[ $os_id == debian ]]; then
    case $codename in
      bookworm) release=12 ;;
      trixie) release=13 ;;
      forky) release=14 ;;
    esac
  fi
fi
if [[ -z $release ]]; then
  cat >&2 <<EOF
install-deps: this script knows the package names of Debian 12, 13 and 14 only, and this is
${system:-a system without /etc/os-release}. Install with its own package manager, then run
again with TAPWRIGHT_NO_INSTALL=1 (for instance TAPWRIGHT_NO_INSTALL=1 scripts/run.sh):
  to build and run: a C++20 compiler (GCC 12 or later), CMake 3.25 or later, Ninja, pkg-config,
    Qt 6 Base (Widgets) with its X11 platform plugin, libsystemd (sd-bus), libcanberra,
    libwayland-client with wayland-protocols and wayland-scanner, libxkbcommon, the XCB
    libraries xcb, xcb-xtest, xcb-xinput, xcb-keysyms and xcb-xkb, OpenGL headers, optionally
    libei 1.0 (clicks through EIS on GNOME and KDE Plasma 6); the fonts Liberation Sans and
    Comic Neue
  to run the tests as well: GoogleTest and GoogleMock, Xvfb, xauth, xdotool, openbox, xprop
    and xwininfo (x11-utils), setxkbmap, strace, xclip, dbus-daemon, Python 3 with dbus and gi
The README names the packages of Ubuntu, Fedora and Arch.
EOF
  exit 1
fi

# Building and running the program.
packages=(
  g++ cmake ninja-build pkg-config
  # Wayland backend: D-Bus (sd-bus) for the desktop portals, the desktop's event sounds; the
  # Wayland client library, protocols and keymaps of the wlroots virtual pointer
  libsystemd-dev libcanberra-dev libwayland-dev wayland-protocols libwayland-bin libxkbcommon-dev
  # X11 backend: XTest injection, XInput2, key symbols, XKB
  libxcb1-dev libxcb-xtest0-dev libxcb-xinput-dev libxcb-keysyms1-dev libxcb-xkb-dev x11proto-dev
  # the window; from Debian 13 on Qt's X11 platform plugin is a package of its own
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # fonts that stand in for the form's fonts
  fonts-liberation fonts-comic-neue fonts-dejavu-core
)
# The library of emulated input (clicks through EIS) is packaged from Debian 13 on. The names
# above are those of the development packages, the same in the three releases (the runtime
# libraries they pull in are the t64 ones from Debian 13 on).
((release >= 13)) && packages+=(libei-dev qt6-qpa-plugins)

test_packages=(
  # test frameworks
  libgtest-dev libgmock-dev
  # a real desktop for the integration tests
  xvfb xauth xdotool openbox x11-utils x11-xkb-utils strace
  # pasting long texts in the bad-input tests
  xclip
  # the stand-in desktop portal of the portal tests, on a private session bus
  dbus-daemon python3 python3-dbus python3-gi
)
# Where the program clicks through EIS, the stand-in portal's EIS server of the tests' own.
((release >= 13)) && test_packages+=(libeis-dev)
tools_packages=(
  # the formatting check (clang-format 14 on Debian 12 is the one the style is checked with),
  # the fuzzers (clang with its libFuzzer runtime: versioned names on Debian 12)
  clang clang-format
  # the Debian package: shlibdeps, and the checks of the package and its desktop integration
  dpkg-dev lintian desktop-file-utils appstream
  # the benchmark driver, and the scheduler trace of its --trace runs
  python3 linux-perf
  # the README's screenshot
  imagemagick
)
if ((release == 12)); then
  tools_packages+=(libclang-rt-14-dev)
else
  tools_packages+=(libclang-rt-dev)
fi

flavours=("$@")
((${#flavours[@]})) || flavours=(--test)
for flavour in "${flavours[@]}"; do
  case $flavour in
    --run) ;;
    --test) packages+=("${test_packages[@]}") ;;
    --tools) packages+=("${test_packages[@]}" "${tools_packages[@]}") ;;
    --windows)
      packages+=("${test_packages[@]}" g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64
        googletest nsis patch unzip imagemagick)
      ;;
    --wayland)
      packages+=("${test_packages[@]}" kwin-wayland xwayland xdg-desktop-portal
        xdg-desktop-portal-kde qtwayland5 dbus dbus-bin gnome-shell xdg-desktop-portal-gnome
        libglib2.0-bin mmdebstrap gnome-settings-daemon dconf-gsettings-backend dconf-service)
      ;;
    --sway)
      packages+=("${test_packages[@]}" sway xwayland wtype x11-xserver-utils)
      ;;
    *)
      sed -n '2,19p' "$0" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
  echo "install-deps: installing on Debian $release: ${missing[*]}" >&2
  if ((${#sudo_cmd[@]})) && ! command -v sudo >/dev/null; then
    echo "install-deps: installing needs root: run it as root, or install sudo" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
