#!/usr/bin/env bash
# Builds the Debian package, validates it (its fields, desktop entry, AppStream metainfo,
# lintian), installs it with apt, starts the installed program the way a desktop menu does (the
# desktop entry's Exec line), checks that its window shows with its title and that F2 starts a
# run, and removes the package again. Needs root or sudo for apt.
#   scripts/test-package.sh [12]               on this Debian 12 host, in build/package, started
#                                              under Xvfb; BUILD_DIR=build/mine ... elsewhere
#   scripts/test-package.sh 13                 built in the Debian 13 root (with libei: clicks
#                                              through EIS) in build/package-debian13, validated
#                                              there; then it and the Debian 12 package (built
#                                              first by the line above) are each installed in
#                                              the Debian 13 and the Debian 14 root and started on
#                                              their headless sway. Needs root and the network
#                                              (the root's checking tools come from its mirror).
# The roots stay as their recipe made them: every install goes into a throwaway overlay.
. "$(dirname "$0")/lib/preamble.sh"
build=${BUILD_DIR:-build/package}
package=tapwright
app_id=example.norvane.Tapwright
title="Tapwright v2.2 by Norvane"
patience=30  # seconds; only there so that a fault fails the check instead of hanging it

fail() {
  echo "test-package: $*" >&2
  exit 1
}

# What a check leaves behind goes at the end, however it ends: its folders, the package if it
# installed it.
leftovers=()
installed=false
clean_up() {
  ((${#leftovers[@]} == 0)) || rm -rf --one-file-system "${leftovers[@]}"
  if $installed; then
    "${sudo_cmd[@]}" apt-get remove --purge -y -qq "$package" >/dev/null 2>&1 || true
  fi
}
trap clean_up EXIT

# Waits until the title of window $1 is one of the following arguments; prints it.
wait_for_title() {
  local window=$1
  shift
  local deadline=$((SECONDS + patience)) now
  while ((SECONDS < deadline)); do
    now=$(xdotool getwindowname "$window" 2>/dev/null || true)
    for wanted in "$@"; do
      if [[ "$now" == "$wanted" ]]; then
        echo "$now"
        return 0
      fi
    done
    sleep 0.05
  done
  echo "test-package: the title stayed '$now', expected one of: $*" >&2
  return 1
}

# The installed program, started from its desktop entry under the X server of
# scripts/env/with-x.sh.
launch_check() {
  local entry=/usr/share/applications/$app_id.desktop
  [[ -f "$entry" ]] || fail "the package installed no $entry"
  local exec_line
  exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
  [[ -n "$exec_line" ]] || fail "$entry has no Exec line"
  # Field codes (%f, %U, ...) stand for files and URLs; a menu passes none here.
  local -a command
  read -r -a command <<<"${exec_line//%[a-zA-Z]/}"

  # A menu's environment, not this build's: a fresh home, the system's PATH, no library paths.
  local home
  home=$(mktemp -d)
  # On a desktop, also what its session hands every program it starts.
  local -a environment=(HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY")
  local name
  for name in XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR DBUS_SESSION_BUS_ADDRESS \
    XDG_CURRENT_DESKTOP XDG_SESSION_TYPE SWAYSOCK; do
    [[ -n "${!name:-}" ]] && environment+=("$name=${!name}")
  done
  (cd "$home" && exec env -i "${environment[@]}" "${command[@]}") >"$home/output" 2>&1 &
  local pid=$!
  trap 'kill '"$pid"' 2>/dev/null || true; rm -rf "'"$home"'"' EXIT

  local window="" deadline=$((SECONDS + patience))
  while [[ -z "$window" ]] && ((SECONDS < deadline)); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended at start: $(cat "$home/output")"
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name "^${title//./\\.}\$" \
      2>/dev/null | head -n 1 || true)
    [[ -n "$window" ]] || sleep 0.1
  done
  [[ -n "$window" ]] || fail "no window titled '$title' showed"
  local executable
  executable=$(readlink "/proc/$pid/exe")
  [[ "$executable" == /usr/bin/$package ]] || fail "the menu started $executable"
  echo "window $window of $executable shows '$title'"

  # F2 anywhere starts the countdown, which shows in the title; Escape stops it before a click.
  # On sway the program's keys are bound in sway, which hears them from a keyboard of its own
  # (wtype's), not from an X client's fake keys.
  press() {
    if [[ ${TAPWRIGHT_DESKTOP:-} == sway ]]; then wtype -k "$1"; else xdotool key "$1"; fi
  }
  local now
  press F2
  now=$(wait_for_title "$window" 3 2 1 0) || fail "F2 started no run"
  echo "after F2 the title reads '$now'"
  press Escape
  wait_for_title "$window" "$title" >/dev/null || fail "Escape did not stop the run"
  echo "after Escape the title reads '$title' again"

  # Closed as a user closes it: Alt+F4 in the window; on sway with sway's own close (its
  # kill command, bound to Mod+Shift+Q), as on sway 1.10 an X client's fake Alt+F4 sent after
  # wtype's keys did not reach the window.
  local closed_by="Alt+F4"
  if [[ ${TAPWRIGHT_DESKTOP:-} == sway ]]; then
    closed_by="sway's close"
    swaymsg "[pid=$pid] kill" >/dev/null
  else
    xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  fi
  local status=0 waited=0
  while kill -0 "$pid" 2>/dev/null && ((waited < patience * 10)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -0 "$pid" 2>/dev/null && fail "the program still runs after $closed_by"
  wait "$pid" || status=$?
  ((status == 0)) || fail "the program ended with status $status: $(cat "$home/output")"
  echo "$closed_by ended the program with status 0"
}

# The package's fields and what it ships, validated with the tools of the system it is built
# for (run there).
check_package() {
  local deb=$1 release=$2
  dpkg-deb --info "$deb"
  field() { dpkg-deb --field "$deb" "$1"; }
  [[ "$(field Version)" == 2.2.0 ]] || fail "version $(field Version), expected 2.2.0"
  [[ "$(field Section)" == utils ]] || fail "section $(field Section)"
  [[ "$(field Recommends)" == *fonts-liberation* && "$(field Recommends)" == *fonts-comic-neue* ]] ||
    fail "the fonts are not recommended: $(field Recommends)"
  local -a libraries=(libqt6widgets6 libxcb-xtest0 libc6)
  # From Debian 13 on the package clicks on Wayland through EIS.
  ((release >= 13)) && libraries+=(libei1)
  for library in "${libraries[@]}"; do
    [[ "$(field Depends)" == *"$library"* ]] || fail "Depends lacks $library: $(field Depends)"
  done

  local contents
  contents=$(mktemp -d)
  leftovers+=("$contents")
  dpkg-deb -x "$deb" "$contents"
  for path in usr/bin/$package usr/share/applications/$app_id.desktop \
    usr/share/metainfo/$app_id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$app_id.svg \
    usr/share/icons/hicolor/48x48/apps/$app_id.png usr/share/doc/$package/copyright \
    usr/share/man/man1/$package.1.gz; do
    [[ -e "$contents/$path" ]] || fail "the package lacks /$path"
  done

  local desktop_report appstream_report
  desktop_report=$(desktop-file-validate "$contents/usr/share/applications/$app_id.desktop" 2>&1) ||
    fail "desktop-file-validate: $desktop_report"
  [[ -z "$desktop_report" ]] || fail "desktop-file-validate: $desktop_report"
  echo "desktop-file-validate: no remarks"

  appstream_report=$(appstreamcli validate --no-net --explain \
    "$contents/usr/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
    fail "appstreamcli validate: $appstream_report"
  if grep -qE '^(W|E): ' <<<"$appstream_report"; then
    fail "appstreamcli validate: $appstream_report"
  fi
  echo "appstreamcli validate: no warnings or errors"
  grep -E '^(I|P): ' <<<"$appstream_report" || true

  # lintian fails on errors only; its warnings are shown.
  lintian --fail-on error --display-info --pedantic "$deb" || fail "lintian reports errors"
  echo "lintian: no errors"
}

# Builds the package in $1 with Debian's hardening flags, as a Debian build of it would use;
# prints the .deb's path last.
build_package() {
  local build=$1
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAPWRIGHT_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
  cmake --build "$build" --parallel "$(nproc)" >&2
  rm -f "$build/${package}"_*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  local debs=("$build/${package}"_*.deb)
  [[ -f "${debs[0]}" ]] || fail "cpack made no .deb"
  realpath "${debs[0]}"
}

# Installs the .deb $1 with apt, starts it from its menu entry, removes it (as root, in a
# desktop session of scripts/lib/desktop-session.sh or under scripts/env/with-x.sh).
install_check() {
  local deb=$1
  shift
  dpkg-query -W -f='${Status}' $package 2>/dev/null | grep -q "install ok installed" &&
    fail "$package is installed already; remove it first (apt-get remove $package)"
  export DEBIAN_FRONTEND=noninteractive
  installed=true
  "${sudo_cmd[@]}" apt-get install -y -qq "$deb" >/dev/null
  echo "installed $(dpkg-query -W -f='${Package} ${Version}' $package)"
  "$@"
  "${sudo_cmd[@]}" apt-get remove --purge -y -qq $package >/dev/null
  installed=false
  [[ ! -e /usr/bin/$package ]] || fail "/usr/bin/$package is still there after removal"
  echo "installed, started from its desktop entry, and removed: passed"
}

case ${1:-12} in
  --launch-check)
    launch_check
    exit 0
    ;;
  # Inside a Debian root (see below), each with its arguments.
  --build-in-root)
    deb=$(build_package "$2" | tail -n 1)
    echo "built $deb"
    check_package "$deb" "$3"
    exit 0
    ;;
  --install-in-root)
    install_check "$2" scripts/test-package.sh --launch-check
    exit 0
    ;;
  12) ;;
  # In a private mount namespace: the root $2 under a writable layer in $3, mounted at $3/root.
  --overlay)
    root=$2 layer=$3 step=$4
    shift 4
    mount -t overlay overlay -o "lowerdir=$root,upperdir=$layer/upper,workdir=$layer/work" \
      "$layer/root"
    case $step in
      build)
        # The build's and the checks' tools, which the root's recipe leaves out, from the root's
        # own mirror into the throwaway layer (with the network, outside the desktop's namespaces).
        mount --rbind /dev "$layer/root/dev"
        mount -t proc proc "$layer/root/proc"
        chroot "$layer/root" /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin \
          DEBIAN_FRONTEND=noninteractive sh -c 'apt-get update -qq &&
            apt-get install -y -qq --no-install-recommends dpkg-dev file lintian appstream' >/dev/null
        umount "$layer/root/proc"
        umount -R "$layer/root/dev"
        exec scripts/lib/desktop-namespaces.sh "$layer/root" none \
          scripts/test-package.sh --build-in-root "$@"
        ;;
      install)
        exec scripts/lib/desktop-namespaces.sh "$layer/root" sway \
          scripts/test-package.sh --install-in-root "$@"
        ;;
    esac
    fail "no such step: $step"
    ;;
  13)
    [[ $(id -u) -eq 0 ]] || exec sudo "$0" "$@"
    debs=("$build/${package}"_*.deb)
    [[ -f "${debs[0]}" ]] ||
      fail "no Debian 12 package in $build: make it first with scripts/test-package.sh"
    host_deb=$(realpath --relative-to=. "${debs[0]}")
    # Runs a step of this script in a throwaway overlay of the root of release $1.
    in_overlay() {
      local release=$1 root layer status=0
      shift
      root=$(scripts/lib/build-debian-root.sh "$release" | tail -n 1)
      layer=$(mktemp -d)
      leftovers+=("$layer")
      mkdir "$layer/upper" "$layer/work" "$layer/root"
      # Builds there share the compiler cache kept beside the root (made here when no build in
      # the root has made it yet: a link to nothing would stop the build).
      mkdir -p "$root.ccache"
      ln -s "$root.ccache" "$layer/root.ccache"
      unshare --mount --propagation private "$0" --overlay "$root" "$layer" "$@" || status=$?
      rm -rf --one-file-system "$layer"
      return "$status"
    }
    root_build=build/package-debian13
    echo "=== the package built in the Debian 13 root, in $root_build"
    in_overlay 13 build "$root_build" 13
    debs=("$root_build/${package}"_*.deb)
    root_deb=$(realpath --relative-to=. "${debs[0]}")
    for release in 13 14; do
      for deb in "$host_deb" "$root_deb"; do
        echo "=== $deb installed in the Debian $release root, started on sway"
        in_overlay "$release" install "/src/$deb"
      done
    done
    echo "the Debian 12 and Debian 13 packages on Debian 13 and 14: passed"
    exit 0
    ;;
  *)
    sed -n '6,15p' "$0" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh --tools

deb=$(build_package "$build" | tail -n 1)
echo "built $deb"
check_package "$deb" 12
install_check "$deb" scripts/env/with-x.sh scripts/test-package.sh --launch-check
