# shellcheck shell=bash
# The start of every script that works on the checkout, sourced first:
#   . "$(dirname "$0")/lib/preamble.sh"
# Stops at the first failing command, unset variable or failing pipe; makes the checkout's top
# the working folder; sets sudo_cmd, the prefix that runs a command as root (empty for root).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
# shellcheck disable=SC2034 # read by the scripts that source this
if [[ $(id -u) -eq 0 ]]; then sudo_cmd=(); else sudo_cmd=(sudo); fi
