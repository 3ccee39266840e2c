# shellcheck shell=bash
# A headless labwc desktop for the tests, sourced by scripts/test-desktops.sh; not run by itself.
#   start_labwc_desktop DIR PROGRAM
# Starts labwc on a virtual output with Xwayland and no input devices but the virtual ones
# its clients make, with two keybinds in its rc.xml, as a user would add them: Super+F2 runs
# "PROGRAM --start" and Super+Escape "PROGRAM --stop". Holds one virtual keyboard for the
# whole session, so that a window can have the keyboard focus. Needs XDG_RUNTIME_DIR and a
# pids array, to which it adds what it starts.
# Exports WAYLAND_DISPLAY, DISPLAY (Xwayland), XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP and
#   LABWC_STACK_DIR  DIR, which gets labwc.log
# Returns false when labwc does not start, its log on standard error.

start_labwc_desktop() {
  local dir=$1 program=$2
  export LABWC_STACK_DIR=$dir
  mkdir -p "$dir/labwc"
  cat >"$dir/labwc/rc.xml" <<CONFIG
<?xml version="1.0"?>
<labwc_config>
  <keyboard>
    <keybind key="W-F2"><action name="Execute" command="$program --start"/></keybind>
    <keybind key="W-Escape"><action name="Execute" command="$program --stop"/></keybind>
  </keyboard>
</labwc_config>
CONFIG
  # Xwayland's display is labwc's to choose: its autostart says which.
  # shellcheck disable=SC2016 # expanded by labwc's autostart
  printf 'printf %%s "$DISPLAY" >%q\n' "$dir/display" >"$dir/labwc/autostart"
  env WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    WLR_HEADLESS_OUTPUTS=1 labwc -C "$dir/labwc" >"$dir/labwc.log" 2>&1 &
  pids+=($!)
  local display="" _
  for _ in $(seq 200); do
    display=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'wayland-[0-9]*' -type s -print -quit)
    [[ -n $display && -s $dir/display ]] && break
    sleep 0.05
  done
  if [[ -z $display || ! -s $dir/display ]]; then
    echo "labwc did not start:" >&2
    cat "$dir/labwc.log" >&2
    return 1
  fi
  export WAYLAND_DISPLAY=${display##*/} XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=labwc:wlroots
  DISPLAY=$(cat "$dir/display")
  export DISPLAY
  # The session's keyboard: a virtual one that presses nothing while the session lasts.
  wtype -s 2000000000 -k F24 &
  pids+=($!)
}
