#!/usr/bin/env bash
# Builds the Windows program and its installer (as scripts/test-windows.sh does), installs it
# into a fresh, temporary Wine prefix on an X server of its own with a window manager, and runs
# the Windows timing benchmark (bench/wine_bench.py) against bare Windows loops of the same calls.
# TAPWRIGHT_WINDOWS_PROGRAM=0 leaves out the program (and Qt for Windows): the loops alone.
#   bench/run-wine.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/wine.sh

if [[ -z "${TAPWRIGHT_WINE_BENCH_X:-}" ]]; then
  scripts/install-deps.sh --windows
  # GoogleTest for the target, which the cross-build of the core needs (as the Windows job).
  tmp=$(mktemp -d)
  mingw_googletest "$tmp"
  rm -rf "$tmp"
  # The click recorder and the bare loop; standard output carries only the table.
  cmake --preset windows-cross >/dev/null
  cmake --build --preset windows-cross -j 2 --target click-recorder click-loop >&2
  if [[ "${TAPWRIGHT_WINDOWS_PROGRAM:-1}" == 1 ]]; then
    TAPWRIGHT_QT_WINDOWS=$(scripts/lib/build-qt-windows.sh | tail -n 1)
    export TAPWRIGHT_QT_WINDOWS
    cmake --preset windows-qt >/dev/null
    cmake --build --preset windows-qt -j 2 >&2
    (cd build/windows-qt && cpack -G NSIS >/dev/null)
  fi
  export TAPWRIGHT_WINE_BENCH_X=1
  exec env -u DISPLAY scripts/env/with-x.sh "$0" "$@"
fi

work=$(mktemp -d)
wine_prefix "$work"
finish() {
  local status=$?
  wineserver -k 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT

wineboot -i >"$work/wineboot.log" 2>&1
wineserver -w
# One persistent server, and Wine's helper processes started with a log as their output, so
# that no measured program pays for starting them.
wine_helpers "$work"

program=()
if [[ "${TAPWRIGHT_WINDOWS_PROGRAM:-1}" == 1 ]]; then
  installer=$(ls build/windows-qt/tapwright-*-windows-x64.exe)
  wine "$installer" /S >"$work/install.log" 2>&1
  installed="$WINEPREFIX/drive_c/Program Files/Tapwright/tapwright.exe"
  [[ -f "$installed" ]] || { echo "run-wine.sh: the installer did not install the program" >&2; exit 1; }
  program=(--program "$installed")
fi

tools=$work/tools
mkdir -p "$tools"
cp build/windows-cross/tests/wine/tools/click-recorder.exe build/windows-cross/bench/windows/click-loop.exe "$tools/"
python3 bench/wine_bench.py "${program[@]}" --tools "$tools" "$@"
