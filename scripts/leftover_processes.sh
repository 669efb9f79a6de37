#!/usr/bin/env bash
# leftover_processes.sh [--except TEXT]... TEXT...
#
# What a test script checks at its end: waits up to QUARN_LEFTOVER_WAIT_S seconds (10) for
# every process whose command line or environment holds one of the TEXTs (a session folder, a
# WINEPREFIX=... entry) to end. Prints each one left as "pid: command line" on standard error
# and exits 1 when there is one, 0 when there is none. A process whose command line, or an
# ancestor's, holds an --except TEXT does not count, nor do this script, its children and the
# processes it was started from.
set -euo pipefail

excepted=()
while [ $# -ge 2 ] && [ "$1" = --except ]; do
  excepted+=("$2")
  shift 2
done
if [ $# -lt 1 ]; then
  echo "usage: $0 [--except TEXT]... TEXT..." >&2
  exit 2
fi

# This script's ancestors, which carry the caller's environment.
ancestors=" "
pid=$$
while [ "$pid" -gt 1 ]; do
  pid=$(awk '{ print $4 }' "/proc/$pid/stat" 2>/dev/null) || break
  ancestors+="$pid "
done

# True when pid is this script or one of its children.
is_own() {
  local pid=$1
  while [ "$pid" -gt 1 ]; do
    [ "$pid" -eq $$ ] && return 0
    pid=$(awk '{ print $4 }' "/proc/$pid/stat" 2>/dev/null) || return 1
  done
  return 1
}

# True when the command line of pid or of one of its ancestors holds an --except TEXT.
is_excepted() {
  local pid=$1 command_line text
  while [ "$pid" -gt 1 ]; do
    command_line=$( (tr '\0' ' ' <"/proc/$pid/cmdline") 2>/dev/null) || return 1
    for text in "${excepted[@]}"; do
      [[ $command_line == *"$text"* ]] && return 0
    done
    pid=$(awk '{ print $4 }' "/proc/$pid/stat" 2>/dev/null) || return 1
  done
  return 1
}

leftovers() {
  local dir pid command_line text holds
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    case $ancestors in *" $pid "*) continue ;; esac
    command_line=$( (tr '\0' ' ' <"$dir/cmdline") 2>/dev/null) || continue
    [ -n "$command_line" ] || continue # a zombie or a kernel thread
    holds=
    for text in "$@"; do
      if [[ $command_line == *"$text"* ]] ||
        ( (tr '\0' '\n' <"$dir/environ") 2>/dev/null | grep -qF -- "$text"); then
        holds=1
        break
      fi
    done
    [ -n "$holds" ] || continue
    is_own "$pid" || is_excepted "$pid" || echo "$pid: $command_line"
  done
}

wait_s=${QUARN_LEFTOVER_WAIT_S:-10}
for ((i = 0; i < wait_s * 10; i++)); do
  left=$(leftovers "$@")
  [ -n "$left" ] || exit 0
  sleep 0.1
done
echo "leftover processes:" >&2
echo "$left" | sed 's/^/  /' >&2
exit 1
