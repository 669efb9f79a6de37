#!/usr/bin/env bash
# run_report_e2e.sh BUILD_DIR WINEPREFIX QUARN_EXE REPORT_TESTS_EXE
#
# Runs report_e2e_tests.exe under Wine against a private PulseAudio session of its own, with
# the session's usual devices and the sinks whose names the test lists (--print-sinks): once
# under C.UTF-8 (English, code page 1252), once under ja_JP.UTF-8 (Japanese, code page 932).
# The prefix is the test's own, so that its new endpoints never reach another suite's.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 BUILD_DIR WINEPREFIX QUARN_EXE REPORT_TESTS_EXE" >&2
  exit 2
fi
prefix=$(realpath -m "$2")
quarn_exe=$3
tests_exe=$4

repo=$(cd "$(dirname "$0")/../.." && pwd -P)
audio_session=$repo/scripts/audio_session.sh
wine_run=$repo/scripts/wine_run.sh

for f in "$quarn_exe" "$tests_exe"; do
  [ -f "$f" ] || { echo "run_report_e2e: $f does not exist (build it first)" >&2; exit 1; }
done

session=$(mktemp -d "${TMPDIR:-/tmp}/quarn-report.XXXXXX")
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  local status=$?
  # The prefix is this test's own: its Wine server goes too.
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  "$audio_session" stop "$session" || true
  rm -rf "$session"
  # No process of this run may be left; the watchdog ends by itself.
  if ! "$repo/scripts/leftover_processes.sh" --except watchdog "$session" "WINEPREFIX=$prefix"; then
    echo "run_report_e2e: FAILED: processes of this run are left" >&2
    status=1
  fi
  exit $status
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

"$audio_session" start "$session"
eval "$("$audio_session" env "$session")"

# A ctest timeout kills with SIGKILL, which no trap sees: a watchdog outside this process tree
# stops the session once this script is gone (a reused pid is told apart by its start time).
start_time() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '$1 != "Z" { print $20 }'; }
export -f start_time
own_start=$(start_time $$)
[ -n "$own_start" ] || { echo "run_report_e2e: cannot read /proc/$$/stat" >&2; exit 1; }
(
  # shellcheck disable=SC2016 # expanded by the watchdog's shell
  setsid bash -c 'while [ "$(start_time "$1")" = "$2" ]; do sleep 1; done
    "$3" stop "$4"
    rm -rf "$4"' watchdog $$ "$own_start" "$audio_session" "$session" \
    </dev/null >/dev/null 2>&1 &
)

export WINEDEBUG=${WINEDEBUG:--all}
locale_vars=(env -u LANG -u LANGUAGE -u LC_CTYPE -u LC_MESSAGES)
in_prefix() { "${locale_vars[@]}" LC_ALL=C.UTF-8 "$wine_run" "$prefix" "$@"; }

# The usual devices keep their fixed ids: the test names one of them.
"$audio_session" wine_reg >"$session/endpoints.reg"
windows_path() { in_prefix winepath -w "$1" | tr -d '\r'; }
in_prefix reg import "$(windows_path "$session/endpoints.reg")"

# Each description goes to PulseAudio in single quotes inside a double-quoted module argument,
# where a backslash and a double quote need a backslash of their own.
sinks=$(in_prefix "$tests_exe" --print-sinks | tr -d '\r')
[ -n "$sinks" ] || { echo "run_report_e2e: the test lists no sinks" >&2; exit 1; }
while IFS=$'\t' read -r name escaped; do
  printf -v description '%b' "$escaped"
  quoted=${description//\\/\\\\}
  quoted=${quoted//\"/\\\"}
  pactl load-module module-null-sink "sink_name=$name" \
    "sink_properties=\"device.description='$quoted'\"" >/dev/null
done <<<"$sinks"

QUARN_EXE=$(windows_path "$quarn_exe")
export QUARN_EXE

status=0
echo "run_report_e2e: LC_ALL=C.UTF-8"
"${locale_vars[@]}" LC_ALL=C.UTF-8 QUARN_EXPECTED_CODE_PAGE=1252 \
  "$wine_run" "$prefix" "$tests_exe" || status=1
echo "run_report_e2e: LC_ALL=ja_JP.UTF-8"
"${locale_vars[@]}" LC_ALL=ja_JP.UTF-8 QUARN_EXPECTED_CODE_PAGE=932 \
  "$wine_run" "$prefix" "$tests_exe" || status=1
exit $status
