#!/usr/bin/env bash
# Installs what is missing, builds the release program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
if [[ -x build/default/app/tapwright ]]; then
  exec build/default/app/tapwright
fi
echo "Built the click-run core and its tests; the window is not part of this build yet."
