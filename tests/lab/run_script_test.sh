#!/usr/bin/env bash
# run_script_test.sh BUILD_DIR: scripts/run.sh as the README shows it, on a built tree: against
# the lab by default, with state that lasts between runs, and against Wine's own endpoints with
# --wine-audio. The lab's prefix, state and ledger are the test's own; the test fails when a
# process of it is left.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 1 ] || usage "BUILD_DIR"
QUARN_BUILD_DIR=$(realpath -m "$1")
export QUARN_BUILD_DIR
# Prefixes of the test's own, whose Wine servers go with the test: a run against Wine's own
# endpoints rewrites its prefix's endpoint ids, which the end-to-end suite reads in its own.
export QUARN_LAB_PREFIX=$QUARN_BUILD_DIR/wineprefix-run-script
export QUARN_WINE_PREFIX=$QUARN_BUILD_DIR/wineprefix-run-script-wine
exec 8>"$QUARN_LAB_PREFIX.run-lock"
flock 8
work=$(mktemp -d "$QUARN_BUILD_DIR/run-script.XXXXXX")
stop_at_end --wine "$QUARN_LAB_PREFIX"
stop_at_end --wine "$QUARN_WINE_PREFIX"
stop_at_end --remove "$work"
# shellcheck disable=SC2317 # called by the trap
cleanup() { finish $?; }
on_exit cleanup
start_watchdog
export QUARN_LAB_STATE=$work/desktop.state.json QUARN_LAB_LEDGER=$work/desktop.ledger
unset QUARN_LAB_SETUP

# run ARGS...: the output of scripts/run.sh ARGS, which must end with 0; its standard error
# goes into the message when it does not.
run() {
  local status=0
  bash "$repo/scripts/run.sh" "$@" 2>"$work/stderr" | tr -d '\r' || status=$?
  [ "$status" -eq 0 ] || fail "run.sh $* ended with $status: $(cat "$work/stderr")"
}

first=$(run m50)
[ "$first" = $'Device: Speakers (Lab)\nControl: Speakers (Lab) : Volume =  50' ] ||
  fail "m50 gave: $first $(cat "$work/stderr")"
second=$(run m+5)
[ "$second" = $'Device: Speakers (Lab)\nControl: Speakers (Lab) : Volume =  55' ] ||
  fail "m+5 after m50 gave: $second"
run -d | grep -qx '    \[4\] Mic In (ch=2)' || fail "-d shows no numbered controls"
grep -c '^outstanding references: 0$' "$QUARN_LAB_LEDGER" | grep -qx 3 ||
  fail "ledger: $(cat "$QUARN_LAB_LEDGER")"
wine=$(run --wine-audio -d)
echo "$wine" | grep -qx 'PulseAudio' || fail "--wine-audio -d shows no Wine endpoint: $wine"
echo "$wine" | grep -q 'Lab' && fail "--wine-audio -d shows the lab: $wine"
echo "run_script_test: passed"
