#!/usr/bin/env bash
# The Debian 13 root (scripts/build-debian-root.sh 13), as the scripts before the second
# release called it.
exec "$(dirname "$0")/build-debian-root.sh" 13 "$@"
