# shellcheck shell=bash
# The pieces of a Wine run on the checkout, sourced by scripts/test-windows.sh and
# bench/run-wine.sh (from the checkout's top):
#   mingw_googletest SCRATCH  GoogleTest for the target, from Debian's source package, built in
#                             the folder SCRATCH into build/mingw-deps once per checkout
#   wine_prefix WORK          a fresh, temporary 64-bit prefix in WORK/prefix (exported as
#                             WINEPREFIX), quiet and without prompts; wineboot -i makes it
#   wine_helpers WORK         one persistent wineserver and Wine's helper processes, their logs
#                             in WORK, for the rest of the run

mingw_googletest() {
  local scratch=$1 deps=build/mingw-deps
  [[ ! -f "$deps/lib/cmake/GTest/GTestConfig.cmake" ]] || return 0
  # Without optimisation: it compiles in two thirds of the time and is never what is measured.
  cmake -S /usr/src/googletest -B "$scratch" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE= \
    -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$PWD/$deps" >/dev/null
  cmake --build "$scratch" -j 2 >&2
  cmake --install "$scratch" >/dev/null
}

wine_prefix() {
  export WINEPREFIX="$1/prefix"
  export WINEARCH=win64
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="  # no prompts to install Mono or Gecko
}

# One persistent server, so that no program pays for starting its own. Wine's helper processes
# (services, devices, and explorer, the desktop) start with the first programs that need them
# and keep those programs' output; started by a test, they would hold ctest's output pipe open
# and ctest would wait on it. So they are started here, with a log as output: a console that
# waits for input that never comes starts the services and stays on the desktop to the end of
# the run (explorer would end about 20 s after the last program on the desktop), and a call of
# GetDesktopWindow starts explorer.
wine_helpers() {
  local work=$1
  wineserver -p </dev/null >"$work/wineserver.log" 2>&1
  mkfifo "$work/keeper-input"
  wine cmd.exe <>"$work/keeper-input" >"$work/helpers.log" 2>&1 &
  wine rundll32.exe user32.dll,GetDesktopWindow </dev/null >>"$work/helpers.log" 2>&1
}
