#!/usr/bin/env bash
# run_lab_e2e.sh BUILD_DIR LAB_DLL QUARN_EXE TESTS_EXE LEAK_EXE [GTEST ARGS...]
#
# Runs the lab's end-to-end tests: TESTS_EXE under Wine in the lab's own prefix
# (BUILD_DIR/wineprefix-lab, or BUILD_DIR/$LAB_E2E_PREFIX), which names LAB_DLL as the audio
# device enumerator, so that every quarn.exe it starts runs against the lab. State files and
# ledgers go to a fresh work folder.
# The prefix's Wine server is stopped at the end; the run fails when a process of it is left.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -ge 5 ] || usage "BUILD_DIR LAB_DLL QUARN_EXE TESTS_EXE LEAK_EXE [GTEST ARGS...]"
build_dir=$(realpath -m "$1")
lab_dll=$2
quarn_exe=$3
tests_exe=$4
leak_exe=$5
shift 5
here=$repo/tests/lab
# LAB_E2E_PREFIX names a prefix of its own (in BUILD_DIR), so that another run goes beside.
prefix=$build_dir/${LAB_E2E_PREFIX:-wineprefix-lab}
need_files "$lab_dll" "$quarn_exe" "$tests_exe" "$leak_exe"

# One run at a time in this prefix: the end stops its Wine server.
exec 8>"$prefix.run-lock"
flock 8

work=$(mktemp -d "$build_dir/lab-e2e.XXXXXX")
stop_at_end --wine "$prefix"
stop_at_end --remove "$work"
# shellcheck disable=SC2317 # called by the trap
cleanup() { finish $?; }
on_exit cleanup
start_watchdog

bash "$here/lab_prefix.sh" "$prefix" "$lab_dll"
QUARN_EXE=$(windows_path "$prefix" "$quarn_exe")
QUARN_LAB_LEAK_EXE=$(windows_path "$prefix" "$leak_exe")
# The pacing program, built beside lab_leak.exe.
program_exe=$(dirname "$leak_exe")/lab_program.exe
need_files "$program_exe"
QUARN_LAB_PROGRAM_EXE=$(windows_path "$prefix" "$program_exe")
QUARN_LAB_SETUPS=$(windows_path "$prefix" "$here/setups")
QUARN_LAB_WORK=$(windows_path "$prefix" "$work")
export QUARN_EXE QUARN_LAB_LEAK_EXE QUARN_LAB_PROGRAM_EXE QUARN_LAB_SETUPS QUARN_LAB_WORK
# The README's example, as a reader would copy it.
sed -n '/^```json$/,/^```$/p' "$here/README.md" | sed '1d;$d' >"$work/readme_example.json"
# The lab alone: no audio server of anyone's is reached, and Wine's own endpoints stay out.
unset QUARN_LAB_SETUP QUARN_LAB_STATE QUARN_LAB_LEDGER QUARN_LAB_FAULTS
echo "run_lab_e2e: prefix $prefix, work $work"
run_tests() { in_locale C.UTF-8 "$wine_run" "$prefix" "$tests_exe" "$@"; }
if [ $# -gt 0 ]; then
  run_tests "$@"
else
  # The watch tests leave their console for a Ctrl+C to a child's; a test process that did so
  # waits for ever on later children under Wine, so they run in a process of their own.
  # The fault sweep is a test of its own (lab_sweep), beside this one in a prefix of its own;
  # so are the tests that need a display (lab_display) and those of holding (lab_hold).
  status=0
  run_tests --gtest_filter='-lab_watch*:*lab_sweep*:lab_display*:lab_hold*' || status=1
  run_tests --gtest_filter='lab_watch*' || status=1
  # Every setup's -j report, kept by the report's test, is a profile that the schema takes;
  # Debian's Python, which holds the validator that scripts/setup.sh installs.
  /usr/bin/python3 "$repo/tests/profile/schema_test.py" "$work" "$here/setups" || status=1
  exit "$status"
fi
