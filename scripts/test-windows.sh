#!/usr/bin/env bash
# The Windows job, on a private X server (an Xvfb of scripts/env/with-x.sh with its window
# manager) and a fresh, temporary Wine prefix with one persistent wineserver:
#   1. the Qt-free core and its tests cross-built with mingw-w64 (preset windows-cross) and run
#      under Wine (labels core and win32), with the Windows programs the next step uses;
#   2. Qt for Windows (scripts/lib/build-qt-windows.sh: built once, then reused from its cache),
#      the whole program on it (preset windows-qt) with its zip and installer, and the tests of the
#      installed program under Wine (label wine, tests/wine), run from a Linux test program of
#      the default preset. The window's screenshot is kept in build/artifacts/.
# Arguments go to the ctest of step 1; TAPWRIGHT_WINDOWS_PROGRAM=0 leaves out step 2.
#   scripts/test-windows.sh
#   scripts/test-windows.sh -L win32
. "$(dirname "$0")/lib/preamble.sh"

if [[ -z "${TAPWRIGHT_WINDOWS_JOB_START:-}" ]]; then
  TAPWRIGHT_WINDOWS_JOB_START=$(date +%s)
  export TAPWRIGHT_WINDOWS_JOB_START
  scripts/install-deps.sh --windows
  # Its own X server, whatever the caller's display: the tests take the pointer and the keys.
  exec env -u DISPLAY scripts/env/with-x.sh "$0" "$@"
fi

stage_start=$(date +%s)
stage() {
  local now
  now=$(date +%s)
  echo "Windows job: $1 took $((now - stage_start)) s"
  stage_start=$now
}

. scripts/lib/wine.sh
work=$(mktemp -d)
wine_prefix "$work"
finish() {
  local status=$?
  if [[ -d "$WINEPREFIX" ]]; then
    wineserver -k 2>/dev/null || true  # the persistent server, or the one still making the prefix
  fi
  wait 2>/dev/null || true
  rm -rf "$work"
  echo "Windows job: $(($(date +%s) - TAPWRIGHT_WINDOWS_JOB_START)) s wall time"
  exit "$status"
}
trap finish EXIT

# A fresh prefix takes 10 to 15 s, so it is made while the compilers work (the builds run
# nothing under Wine: the tests are discovered when ctest starts). Its first boot goes on in
# processes of its own after wineboot returns; the server ends when they are all done.
(
  wineboot -i
  wineserver -w
) >"$work/wineboot.log" 2>&1 &
boot_pid=$!

mingw_googletest "$work/googletest"

cmake --preset windows-cross >/dev/null
cmake --build --preset windows-cross -j 2
stage "the core's cross-build"

program=${TAPWRIGHT_WINDOWS_PROGRAM:-1}
if [[ "$program" == 1 ]]; then
  TAPWRIGHT_QT_WINDOWS=$(scripts/lib/build-qt-windows.sh | tail -n 1)
  export TAPWRIGHT_QT_WINDOWS
  stage "Qt for Windows"
  cmake --preset windows-qt >/dev/null
  cmake --build --preset windows-qt -j 2
  (cd build/windows-qt && cpack -G "ZIP;NSIS" >/dev/null)
  installer=$(ls build/windows-qt/tapwright-*-windows-x64.exe)
  zip=$(ls build/windows-qt/tapwright-*-windows-x64.zip)
  folder_size=$(unzip -l "$zip" | tail -n 1 | awk '{print $1}')
  echo "Windows job: installer $(stat -c %s "$installer") bytes, zip $(stat -c %s "$zip") bytes," \
    "installed folder $folder_size bytes"
  # The Linux side of the program's tests.
  cmake --preset default >/dev/null
  cmake --build --preset default --target wine_program_tests -j 2
  stage "the program's cross-build and packages"
fi

if ! wait "$boot_pid"; then
  echo "test-windows.sh: making the Wine prefix failed:" >&2
  cat "$work/wineboot.log" >&2
  exit 1
fi

wine_helpers "$work"

ctest --preset windows-cross "$@"
stage "the core's tests under Wine"

if [[ "$program" == 1 ]]; then
  TAPWRIGHT_WINE_INSTALLER="$PWD/$installer" \
    TAPWRIGHT_WINE_TOOLS="$PWD/build/windows-cross/tests/wine/tools" \
    TAPWRIGHT_WINE_ARTIFACTS="$PWD/build/artifacts" \
    ctest --preset default -L wine
  stage "the program's tests under Wine"
fi
