#!/usr/bin/env bash
# scripts/test-debian.sh 13: the program built and tested in the Debian 13 root's desktops.
#   DESKTOPS=kde scripts/test-debian13.sh -R Escape
exec "$(dirname "$0")/test-debian.sh" 13 "$@"
