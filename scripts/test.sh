#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (ctest), with its own X server when
# no display is set. PRESET picks the build (default, debug, asan, tsan); arguments go to ctest.
#   scripts/test.sh                  every test of the release build
#   PRESET=tsan scripts/test.sh -L core
. "$(dirname "$0")/lib/preamble.sh"
preset=${PRESET:-default}

scripts/install-deps.sh --test
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
scripts/env/with-x.sh ctest --preset "$preset" "$@"
