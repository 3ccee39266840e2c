# shellcheck shell=bash
# A build kept in a cache folder outside the checkout and reused while the recipe that made it
# holds: the recipe's hash names the folder and is written into it as a stamp, last, so that a
# build cut short is never taken for a finished one. Sourced by build-debian-root.sh and
# build-qt-windows.sh.
#   hash=$(recipe | recipe_hash)       the first 12 hex digits of the recipe's SHA-256
#   cached_build_ready DIR HASH        whether DIR is a finished build of that recipe
#   cached_build_done DIR HASH         marks DIR finished
#   cached_build_remove_others PREFIX DIR   removes the other builds PREFIX-* (older recipes)

recipe_hash() { sha256sum | cut -c1-12; }
cached_build_ready() { [[ -f "$1/.tapwright-stamp" && "$(cat "$1/.tapwright-stamp")" == "$2" ]]; }
cached_build_done() { echo "$2" >"$1/.tapwright-stamp"; }
cached_build_remove_others() {
  local old
  for old in "$1"-*; do
    [[ -e $old && $old != "$2" ]] && rm -rf --one-file-system "$old"
  done
  return 0
}
