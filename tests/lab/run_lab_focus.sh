#!/usr/bin/env bash
# run_lab_focus.sh BUILD_DIR LAB_DLL QUARN_EXE TESTS_EXE LEAK_EXE
#
# The tests of the program in front (lab_focus_tests.exe): run_lab_e2e.sh in the lab's prefix
# (one run at a time there; each starts and stops its own Wine server), on a private Xvfb
# display, where the windows of the test's programs come to the front in turn. The display goes
# at the end; the run fails when a process of it is left.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 5 ] || usage "BUILD_DIR LAB_DLL QUARN_EXE TESTS_EXE LEAK_EXE"
command -v Xvfb >/dev/null || die "Xvfb is missing; scripts/setup.sh installs it"
build_dir=$(realpath -m "$1")
mkdir -p "$build_dir"
session=$(mktemp -d "$build_dir/lab-focus.XXXXXX")
stop_at_end --remove "$session"
# shellcheck disable=SC2317 # called by the trap
cleanup() { finish $?; }
on_exit cleanup
start_display "$session"
echo "run_lab_focus: display $DISPLAY"
# The prefix's Wine server starts with the display, so that its programs can open windows.
bash "$repo/tests/lab/run_lab_e2e.sh" "$@" --gtest_filter='lab_focus*'
