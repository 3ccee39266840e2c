#!/usr/bin/env bash
# Runs a command with an X display. When DISPLAY is unset (CI, a terminal without a desktop)
# it starts its own Xvfb with a window manager and stops both afterwards.
#   scripts/env/with-x.sh COMMAND [ARG...]
set -euo pipefail

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$@"
fi

fifo_dir=$(mktemp -d)
trap 'kill ${wm_pid:-} ${xvfb_pid:-} 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo_dir/displayfd" 2>/dev/null &
xvfb_pid=$!
read -r -t 30 display_number <"$fifo_dir/displayfd"
export DISPLAY=":$display_number"
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm_pid=$!
  # Wait until the window manager has taken over the screen: a program that maps its window
  # before that is mapped a second time when the manager adopts it.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
fi
# The function keys as plain two-level keys, without the Ctrl+Alt level that switches virtual
# terminals (no use on Xvfb). From xkeyboard-config 2.4x on (Debian 14) that level's key type
# also maps Alt alone to the first level, and xdotool (3.20160805), which takes a level's
# modifiers from the type's map, then presses Alt with every F key: F2 became Alt+F2.
setxkbmap -option srvrkeys:none
"$@"
