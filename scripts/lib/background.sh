# shellcheck shell=bash
# Long builds run in the background while other work goes on, sourced by .ci/run:
#   start_background NAME COMMAND [ARG...]   starts the command, its output kept in a log
#   finish_background NAME                   waits for it, prints its log, and fails (exits) if
#                                            the command failed
declare -A background_pid background_log
start_background() {
  local name=$1
  shift
  background_log[$name]=$(mktemp)
  "$@" >"${background_log[$name]}" 2>&1 &
  background_pid[$name]=$!
}
finish_background() {
  local name=$1 status=0
  wait "${background_pid[$name]}" || status=$?
  cat "${background_log[$name]}"
  rm -f "${background_log[$name]}"
  if ((status != 0)); then
    echo "ci: the background build '$name' failed" >&2
    exit 1
  fi
}
