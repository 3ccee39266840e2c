#!/usr/bin/env bash
# scripts/test-debian.sh 14: the program built and tested in the Debian 14 root's desktops.
#   DESKTOPS=kde scripts/test-debian14.sh -R Escape
exec "$(dirname "$0")/test-debian.sh" 14 "$@"
