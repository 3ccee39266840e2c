#!/usr/bin/env bash
# The program on sway: installs the headless sway desktop and what the tests need, builds,
# and runs the tests labelled sway inside a private desktop of their own
# (scripts/with-sway.sh). PRESET picks the build; arguments go to ctest.
#   scripts/test-sway.sh
#   PRESET=asan scripts/test-sway.sh -R Escape
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PRESET:-default}

scripts/install-deps.sh
scripts/install-deps.sh --sway
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
scripts/with-sway.sh ctest --preset "$preset" -L sway --output-on-failure "$@"
