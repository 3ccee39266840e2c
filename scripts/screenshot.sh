#!/usr/bin/env bash
# Makes the README's picture of the window, docs/tapwright-window.png, from the built program:
# builds it (as scripts/run.sh does), starts it on an X server of its own (scripts/env/with-x.sh,
# whatever the caller's display, so that no other window or theme shows in it) and takes the
# window alone with ImageMagick's import. Run it again whenever the window changes.
#   scripts/screenshot.sh [FILE]    default docs/tapwright-window.png
#   scripts/screenshot.sh --take FILE PROGRAM   only the picture, on the current DISPLAY, of
#                                               PROGRAM started there (used by the line above
#                                               and by scripts/test-fresh-debian.sh)
. "$(dirname "$0")/lib/preamble.sh"
title="Tapwright v2.2 by Norvane"
# Seconds; only there so that a fault fails instead of hanging (longer where the program is
# built first, SCREENSHOT_PATIENCE).
patience=${SCREENSHOT_PATIENCE:-30}

fail() {
  echo "screenshot: $*" >&2
  exit 1
}

# Starts PROGRAM ($2 and on) on $DISPLAY, waits for its window, writes it to $1 and closes it
# with Alt+F4, as a user would.
take() {
  local file=$1
  shift
  "$@" >"$file.log" 2>&1 &
  local pid=$! window="" deadline=$((SECONDS + patience))
  while [[ -z $window ]] && ((SECONDS < deadline)); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended at start: $(cat "$file.log")"
    window=$(xdotool search --all --onlyvisible --pid "$pid" --name "^${title//./\\.}\$" \
      2>/dev/null | head -n 1 || true)
    [[ -n $window ]] || sleep 0.1
  done
  [[ -n $window ]] || {
    kill "$pid" 2>/dev/null
    fail "no window titled '$title' showed"
  }
  # The first frame is drawn right after the window maps; a second leaves it time to.
  sleep 1
  # No time stamps in the file, so that the same window makes the same file.
  import -window "$window" -strip -define png:exclude-chunks=date,time "$file"
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4
  local waited=0
  while kill -0 "$pid" 2>/dev/null && ((waited < patience * 10)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "the program still runs after Alt+F4"
  fi
  tail -n 3 "$file.log"
  rm -f "$file.log"
  # A picture of the whole window: its size, and more than one colour in it.
  local size colours
  size=$(identify -format '%wx%h' "$file")
  colours=$(identify -format '%k' "$file")
  ((colours > 1)) || fail "$file is blank ($size, $colours colour)"
  echo "screenshot: $file, $size, $colours colours"
}

if [[ ${1:-} == --take ]]; then
  (($# >= 3)) || fail "usage: $0 --take FILE PROGRAM [ARG...]"
  shift
  take "$@"
  exit 0
fi

file=${1:-docs/tapwright-window.png}
scripts/install-deps.sh --test --tools
cmake --preset program >/dev/null
cmake --build --preset program
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE scripts/env/with-x.sh \
  "$0" --take "$file" build/program/app/tapwright
