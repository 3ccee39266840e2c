#!/usr/bin/env bash
# Builds the Debian package, validates it (desktop entry, AppStream metainfo, lintian), installs
# it with apt, starts the installed program the way a desktop menu does (the desktop entry's
# Exec line) under an X server, checks that its window shows with its title and that F2 starts
# a run, and removes the package again. Needs root or sudo for apt.
#   scripts/test-package.sh                    BUILD_DIR=build/mine scripts/test-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/package}
package=tapwright
app_id=example.norvane.Tapwright
title="Tapwright v2.2 by Norvane"
patience=30  # seconds; only there so that a fault fails the check instead of hanging it

fail() {
  echo "test-package: $*" >&2
  exit 1
}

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

# The installed program, started from its desktop entry under the X server of with-x.sh.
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
  local -a environment=(HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin DISPLAY="$DISPLAY")
  [[ -n "${XAUTHORITY:-}" ]] && environment+=(XAUTHORITY="$XAUTHORITY")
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
  xdotool key F2
  echo "after F2 the title reads '$(wait_for_title "$window" 3 2 1 0)'"
  xdotool key Escape
  wait_for_title "$window" "$title" >/dev/null
  echo "after Escape the title reads '$title' again"

  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  local status=0 waited=0
  while kill -0 "$pid" 2>/dev/null && ((waited < patience * 10)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -0 "$pid" 2>/dev/null && fail "the program still runs after Alt+F4"
  wait "$pid" || status=$?
  ((status == 0)) || fail "the program ended with status $status: $(cat "$home/output")"
  echo "Alt+F4 ended the program with status 0"
}

if [[ "${1:-}" == "--launch-check" ]]; then
  launch_check
  exit 0
fi

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

scripts/install-deps.sh

# --- build ---------------------------------------------------------------------------------
# With Debian's hardening flags, as a Debian build of the package would use.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAPWRIGHT_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build/${package}"_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build/${package}"_*.deb)
[[ -f "${debs[0]}" ]] || fail "cpack made no .deb"
deb=$(realpath "${debs[0]}")
echo "built $deb"
dpkg-deb --info "$deb"

# --- the package's fields --------------------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
[[ "$(field Version)" == 2.2.0 ]] || fail "version $(field Version), expected 2.2.0"
[[ "$(field Section)" == utils ]] || fail "section $(field Section)"
[[ "$(field Recommends)" == *fonts-liberation* && "$(field Recommends)" == *fonts-comic-neue* ]] ||
  fail "the fonts are not recommended: $(field Recommends)"
for library in libqt6widgets6 libxcb-xtest0 libc6; do
  [[ "$(field Depends)" == *"$library"* ]] || fail "Depends lacks $library: $(field Depends)"
done

# --- validation of what the package ships ----------------------------------------------------
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
for path in usr/bin/$package usr/share/applications/$app_id.desktop \
  usr/share/metainfo/$app_id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$app_id.svg \
  usr/share/icons/hicolor/48x48/apps/$app_id.png usr/share/doc/$package/copyright \
  usr/share/man/man1/$package.1.gz; do
  [[ -e "$contents/$path" ]] || fail "the package lacks /$path"
done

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

# --- installed with apt, started from the menu entry, removed --------------------------------
dpkg-query -W -f='${Status}' $package 2>/dev/null | grep -q "install ok installed" &&
  fail "$package is installed already; remove it first (apt-get remove $package)"
export DEBIAN_FRONTEND=noninteractive
trap 'rm -rf "$contents"; "${sudo_cmd[@]}" apt-get remove --purge -y -qq '"$package"' >/dev/null 2>&1 || true' EXIT
"${sudo_cmd[@]}" apt-get install -y -qq "$deb"
scripts/with-x.sh scripts/test-package.sh --launch-check
"${sudo_cmd[@]}" apt-get remove --purge -y -qq $package
[[ ! -e /usr/bin/$package ]] || fail "/usr/bin/$package is still there after removal"
echo "installed, started from its desktop entry, and removed: passed"
