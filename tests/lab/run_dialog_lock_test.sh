#!/usr/bin/env bash
# run_dialog_lock_test.sh BUILD_DIR QUARN_EXE LAB_DLL
#
# An open dialog holds up nobody, even when the lab refused to make its enumerator: with the
# enumerator's creation failing, "quarn.exe -i" stays open on a private Xvfb display while a
# console "quarn.exe -d" of the same lab state runs to its end ("Device control failed.", 40006)
# and the lab says nothing of its lock; then the dialog closes on Escape. A lab that kept the
# state's lock after the failed creation would keep "-d" waiting until the dialog ended. The Wine
# prefix is the test's own (BUILD_DIR/wineprefix-lab-dialog).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 3 ] || usage "BUILD_DIR QUARN_EXE LAB_DLL"
build_dir=$(realpath -m "$1")
quarn_exe=$2
lab_dll=$3
prefix=$build_dir/wineprefix-lab-dialog
# Far beyond what a run takes, far below the lab's two minutes of waiting for its lock.
deadline_s=60

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || die "$tool is missing; scripts/setup.sh installs it"
done
need_files "$quarn_exe" "$lab_dll"

mkdir -p "$build_dir"
exec 8>"$prefix.run-lock"
flock 8

session=$(mktemp -d "${TMPDIR:-/tmp}/quarn-lab-dialog.XXXXXX")
stop_at_end --wine "$prefix"
stop_at_end --remove "$session"
dialog_pid=
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  local status=$?
  [ -z "$dialog_pid" ] || kill "$dialog_pid" 2>/dev/null || true
  finish "$status"
}
on_exit cleanup

start_display "$session"

# A Wine session started without this display could open no window.
export WINEPREFIX=$prefix
wineserver -k 2>/dev/null || true
in_prefix() { in_locale C.UTF-8 "$wine_run" "$prefix" "$@"; }
# Without a window manager every EndDialog waits 2 s.
in_prefix reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
bash "$repo/tests/lab/lab_prefix.sh" "$prefix" "$lab_dll"

export QUARN_LAB_SETUP=$repo/tests/lab/setups/desktop.json
export QUARN_LAB_STATE=$session/desktop.state.json
export QUARN_LAB_LEDGER=$session/desktop.ledger
export QUARN_LAB_FAULTS=$session/faults.json
echo '{"faults": [{"object": "enumerator", "method": "IClassFactory::CreateInstance"}]}' \
  >"$QUARN_LAB_FAULTS"

# Started as one command, not through a function, so that $! is the dialog's own process.
"${clean_locale[@]}" LC_ALL=C.UTF-8 "$wine_run" "$prefix" "$quarn_exe" -i \
  >"$session/dialog.out" 2>"$session/dialog.err" &
dialog_pid=$!
timeout "$deadline_s" xdotool search --sync --all --pid "$dialog_pid" --name '^Quarnel$' \
  >"$session/xid" || fail "no Quarnel dialog of pid $dialog_pid within $deadline_s s"
# The dialog has asked for its pages (and so for the enumerator) before it shows.
echo "run_dialog_lock_test: the dialog is open (display $DISPLAY)"

status=0
timeout "$deadline_s" "$wine_run" "$prefix" "$quarn_exe" -d >"$session/d.out" 2>"$session/d.err" ||
  status=$?
[ "$status" -ne 124 ] || fail "quarn -d did not end within $deadline_s s while the dialog was open"
echo "run_dialog_lock_test: quarn -d ended with $status: $(cat "$session/d.out")"
kill -0 "$dialog_pid" 2>/dev/null || fail "the dialog ended before quarn -d did"
# 40006 as Linux sees it, the low 8 bits.
[ "$status" -eq 70 ] || fail "quarn -d ended with $status, not 70 (40006)"
[ "$(cat "$session/d.out")" = "Device control failed." ] ||
  fail "quarn -d printed \"$(cat "$session/d.out")\""
[ ! -s "$session/d.err" ] || fail "the lab said: $(cat "$session/d.err")"

xdotool windowfocus --sync "$(head -n 1 "$session/xid")" key Escape
for _ in $(seq $((deadline_s * 10))); do
  kill -0 "$dialog_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$dialog_pid" 2>/dev/null && fail "the dialog still runs after Escape"
dialog_status=0
wait "$dialog_pid" || dialog_status=$?
dialog_pid=
echo "run_dialog_lock_test: the dialog closed with $dialog_status"
[ ! -s "$session/dialog.err" ] || fail "the lab said to the dialog: $(cat "$session/dialog.err")"
# Each process kept nothing of the lab.
[ "$(grep -c '^outstanding references: 0$' "$QUARN_LAB_LEDGER")" -eq 2 ] ||
  fail "the ledger: $(cat "$QUARN_LAB_LEDGER")"
echo "run_dialog_lock_test: passed"
