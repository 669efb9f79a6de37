#!/usr/bin/env bash
# run_lab_display_test.sh BUILD_DIR LAB_DLL QUARN_EXE TESTS_EXE LEAK_EXE
#
# The lab's end-to-end tests that need windows (lab_display*: quarnw.exe's keeper closed through
# its window, the dialog of either exe), on a private Xvfb display, in a lab prefix of their own
# (BUILD_DIR/wineprefix-lab-display) whose Wine session starts with that display.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 5 ] || usage "BUILD_DIR LAB_DLL QUARN_EXE TESTS_EXE LEAK_EXE"
build_dir=$(realpath -m "$1")
command -v Xvfb >/dev/null || die "Xvfb is missing; scripts/setup.sh installs it"
need_files "$2" "$3" "$4" "$5"

session=$(mktemp -d "${TMPDIR:-/tmp}/quarn-lab-display.XXXXXX")
stop_at_end --remove "$session"
# shellcheck disable=SC2317 # called by the trap
cleanup() { finish $?; }
on_exit cleanup
start_display "$session"

# A Wine session of the prefix that started without this display could open no window.
WINEPREFIX=$build_dir/wineprefix-lab-display wineserver -k 2>/dev/null || true
LAB_E2E_PREFIX=wineprefix-lab-display \
  bash "$repo/tests/lab/run_lab_e2e.sh" "$@" --gtest_filter='lab_display*'
