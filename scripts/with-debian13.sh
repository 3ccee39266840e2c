#!/usr/bin/env bash
# scripts/with-debian.sh 13: a command inside the Debian 13 root with one desktop started there.
#   scripts/with-debian13.sh gnome|kde|sway|none COMMAND [ARG...]
exec "$(dirname "$0")/with-debian.sh" 13 "$@"
