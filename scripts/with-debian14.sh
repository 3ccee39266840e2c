#!/usr/bin/env bash
# scripts/with-debian.sh 14: a command inside the Debian 14 root with one desktop started there.
#   scripts/with-debian14.sh gnome|kde|sway|none COMMAND [ARG...]
exec "$(dirname "$0")/with-debian.sh" 14 "$@"
