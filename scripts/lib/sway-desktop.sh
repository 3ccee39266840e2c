# shellcheck shell=bash
# A headless sway desktop for the tests, sourced by scripts/env/with-sway.sh (the host's sway)
# and scripts/lib/desktop-session.sh (sway in the Debian roots); not run by itself.
#   start_sway_desktop DIR [PREFIX...]
# Starts sway on one virtual output of 1024x768 with Xwayland and no input devices but the
# virtual ones its clients make, and holds one virtual keyboard for the whole session (as a
# desktop has a keyboard), so that a window can have the keyboard focus. PREFIX goes before
# sway's command (another user, another environment). Needs XDG_RUNTIME_DIR (sway's sockets
# go there; it must belong to sway's user) and a pids array, to which it adds what it starts.
# Exports WAYLAND_DISPLAY, SWAYSOCK, DISPLAY (Xwayland), XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP,
#   SWAY_STACK_DIR     DIR, which gets sway.log and a folder "shared" that the programs sway
#                      starts may write to, whoever sway's user is
#   SWAY_STACK_CONFIG  the configuration file, which the tests may change and have sway reload
# Returns false when sway does not start, its log on standard error.

start_sway_desktop() {
  local dir=$1
  shift
  export SWAY_STACK_DIR=$dir SWAY_STACK_CONFIG="$dir/sway.conf"
  mkdir -m 1777 "$dir/shared"
  cat >"$SWAY_STACK_CONFIG" <<'CONFIG'
# The witness's size: a full-screen window smaller than the output would be centred on it,
# away from the pointer.
output HEADLESS-1 mode 1024x768 position 0 0
xwayland enable
# Program windows keep their own size and place.
for_window [shell="xwayland"] floating enable
focus_follows_mouse no
CONFIG
  chmod 0644 "$SWAY_STACK_CONFIG"

  "$@" env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway -c "$SWAY_STACK_CONFIG" >"$dir/sway.log" 2>&1 &
  pids+=($!)
  local socket="" display="" _
  for _ in $(seq 200); do
    socket=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'sway-ipc.*.sock' -type s -print -quit)
    display=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'wayland-[0-9]*' -type s -print -quit)
    [[ -n $socket && -n $display ]] && break
    sleep 0.05
  done
  if [[ -z $socket || -z $display ]]; then
    echo "sway did not start:" >&2
    cat "$dir/sway.log" >&2
    return 1
  fi
  export WAYLAND_DISPLAY=${display##*/} SWAYSOCK="$socket"
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
  unset DISPLAY
  # Xwayland's display number is sway's to choose: asked of a program sway starts, which also
  # lets the caller's user in (Xwayland admits only the desktop's own user).
  local answer="$dir/shared/display"
  swaymsg exec "xhost +si:localuser:$(id -un) >/dev/null && printf %s \"\$DISPLAY\" >$answer" \
    >/dev/null
  for _ in $(seq 200); do
    [[ -s $answer ]] && break
    sleep 0.05
  done
  if [[ ! -s $answer ]]; then
    echo "sway's Xwayland did not answer" >&2
    return 1
  fi
  DISPLAY=$(cat "$answer")
  export DISPLAY
  # An Xwayland built with libei (Debian 14's) drops the first fake event it is given, as it
  # finds no EIS socket: one key release of nothing, before the tests' first click.
  xdotool keyup Shift_L 2>/dev/null || true
  # The session's keyboard: a virtual one that presses nothing while the session lasts.
  wtype -s 2000000000 -k F24 &
  pids+=($!)
}
