#!/usr/bin/env bash
# run_script_test.sh BUILD_DIR: scripts/run.sh as the README shows it, on a built tree: against
# the lab by default, with state that lasts between runs, and against Wine's own endpoints with
# --wine-audio. The lab's prefix, state and ledger are the test's own.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)
export QUARN_BUILD_DIR=$(realpath -m "$1")
work=$(mktemp -d "$QUARN_BUILD_DIR/run-script.XXXXXX")
# Prefixes of the test's own, whose Wine servers go with the test: a run against Wine's own
# endpoints rewrites its prefix's endpoint ids, which the end-to-end suite reads in its own.
export QUARN_LAB_PREFIX=$QUARN_BUILD_DIR/wineprefix-run-script
export QUARN_WINE_PREFIX=$QUARN_BUILD_DIR/wineprefix-run-script-wine
exec 8>"$QUARN_LAB_PREFIX.run-lock"
flock 8
stop_wine() {
  WINEPREFIX=$QUARN_LAB_PREFIX wineserver -k 2>/dev/null || true
  WINEPREFIX=$QUARN_WINE_PREFIX wineserver -k 2>/dev/null || true
}
trap 'stop_wine; rm -rf "$work"' EXIT
export QUARN_LAB_STATE=$work/desktop.state.json QUARN_LAB_LEDGER=$work/desktop.ledger
unset QUARN_LAB_SETUP

fail() {
  echo "run_script_test: FAILED: $*" >&2
  exit 1
}
run() { bash "$root/scripts/run.sh" "$@" 2>"$work/stderr" | tr -d '\r'; }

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
