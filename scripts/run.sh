#!/usr/bin/env bash
# Installs what building and running the program needs (what is missing of it), builds the
# release program alone (preset program: no tests, no benchmarks) and starts it.
#   scripts/run.sh                 build and start
#   scripts/run.sh --remove-entry  remove the desktop entry an earlier start installed
# The desktop portals of GNOME 48 and later, and every portal from 1.21 on, give F2 and Escape
# only to a program whose desktop entry is installed with an Exec they can find, so a start
# from the checkout installs one for this user (in $XDG_DATA_HOME/applications) that runs the
# built program, unless the installed package's entry is there already. It stays for the next
# start; --remove-entry removes it (only an entry this script wrote).
. "$(dirname "$0")/lib/preamble.sh"
template=packaging/linux/example.norvane.Tapwright.desktop
entry=${XDG_DATA_HOME:-$HOME/.local/share}/applications/$(basename "$template")
marker=X-Tapwright-Checkout

ours() { [[ -f $entry ]] && grep -q "^$marker=" "$entry"; }

if [[ ${1:-} == --remove-entry ]]; then
  if ours; then
    rm -f "$entry"
    echo "Removed $entry"
  else
    echo "No desktop entry of a checkout at $entry"
  fi
  exit 0
fi

# The entry, with Exec (and the actions' Exec lines) running program; nothing when the installed
# package's entry names the program already, or when the user wrote an entry of their own.
install_entry() {
  local program=$1 dir
  IFS=: read -ra dirs <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
  for dir in "${dirs[@]}"; do
    [[ -n $dir && -f $dir/applications/$(basename "$template") ]] && return 0
  done
  if [[ -f $entry ]] && ! ours; then
    return 0
  fi
  # Inside an Exec's double quotes these would need escapes of their own.
  if [[ $program == *[\"\`\$\\]* ]]; then
    echo "run.sh: no desktop entry for a path with quotes, \$ or \\: F2 and Escape may not work" >&2
    return 0
  fi
  mkdir -p "$(dirname "$entry")"
  sed -e "s|^Exec=tapwright|Exec=\"$program\"|" -e "/^\[Desktop Entry\]\$/a $marker=$PWD" \
    "$template" >"$entry.new"
  mv "$entry.new" "$entry"
}

scripts/install-deps.sh --run
cmake --preset program >/dev/null
cmake --build --preset program
install_entry "$PWD/build/program/app/tapwright"
exec build/program/app/tapwright
