#!/usr/bin/env bash
# run_report_e2e.sh BUILD_DIR WINEPREFIX QUARN_EXE REPORT_TESTS_EXE
#
# Runs report_e2e_tests.exe under Wine against a private PulseAudio session of its own, with
# the session's usual devices and the sinks whose names the test lists (--print-sinks): once
# under C.UTF-8 (English, code page 1252), once under ja_JP.UTF-8 (Japanese, code page 932).
# The prefix is the test's own, so that its new endpoints never reach another suite's.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 4 ] || usage "BUILD_DIR WINEPREFIX QUARN_EXE REPORT_TESTS_EXE"
prefix=$(realpath -m "$2")
quarn_exe=$3
tests_exe=$4
need_files "$quarn_exe" "$tests_exe"

session=$(mktemp -d "${TMPDIR:-/tmp}/quarn-report.XXXXXX")
# The prefix is this test's own: its Wine server goes too.
stop_at_end --wine "$prefix"
stop_at_end --remove "$session"
# shellcheck disable=SC2317 # called by the trap
cleanup() { finish $?; }
on_exit cleanup

start_audio_session "$session"
start_watchdog

# The usual devices keep their fixed ids: the test names one of them.
import_endpoint_ids "$prefix" "$session"

# Each description goes to PulseAudio in single quotes inside a double-quoted module argument,
# where a backslash and a double quote need a backslash of their own.
sinks=$(in_locale C.UTF-8 "$wine_run" "$prefix" "$tests_exe" --print-sinks | tr -d '\r')
[ -n "$sinks" ] || die "the test lists no sinks"
while IFS=$'\t' read -r name escaped; do
  printf -v description '%b' "$escaped"
  quoted=${description//\\/\\\\}
  quoted=${quoted//\"/\\\"}
  pactl load-module module-null-sink "sink_name=$name" \
    "sink_properties=\"device.description='$quoted'\"" >/dev/null
done <<<"$sinks"

QUARN_EXE=$(windows_path "$prefix" "$quarn_exe")
export QUARN_EXE

status=0
echo "run_report_e2e: LC_ALL=C.UTF-8"
QUARN_EXPECTED_CODE_PAGE=1252 in_locale C.UTF-8 "$wine_run" "$prefix" "$tests_exe" || status=1
echo "run_report_e2e: LC_ALL=ja_JP.UTF-8"
QUARN_EXPECTED_CODE_PAGE=932 in_locale ja_JP.UTF-8 "$wine_run" "$prefix" "$tests_exe" || status=1
exit $status
