#!/usr/bin/env bash
# run.sh [--wine-audio] [ARGS...]: installs what is missing, builds quarn and runs it under Wine
# with the given arguments.
#
# By default quarn runs against the audio lab (tests/lab/README.md): the desktop setup, or the
# setup that QUARN_LAB_SETUP names, with its state kept in the build tree (build/lab/) from one
# run to the next, so that "run.sh m50" then "run.sh m+5" shows 55. QUARN_LAB_STATE,
# QUARN_LAB_LEDGER and QUARN_LAB_PREFIX (the Wine prefix) may name other places; so may
# QUARN_WINE_PREFIX, the prefix of --wine-audio.
# --wine-audio runs it against Wine's own endpoints instead: without a running audio server it
# brings up a private one with null-sink devices and stops it afterwards.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${QUARN_BUILD_DIR:-$repo/build}
wine_audio=false
if [ "${1:-}" = --wine-audio ]; then
  wine_audio=true
  shift
fi
bash "$repo/scripts/setup.sh" >&2
bash "$repo/scripts/build.sh" "$build" >&2
utf8_by_default

run_quarn() { # PREFIX
  set +e
  "$wine_run" "$1" "$build/quarn.exe" "${arguments[@]}" 2> >(grep -v '^ALSA lib' >&2)
  status=$?
  set -e
  exit "$status"
}
arguments=("$@")

if ! $wine_audio; then
  prefix=${QUARN_LAB_PREFIX:-$build/lab/prefix}
  setup=${QUARN_LAB_SETUP:-$repo/tests/lab/setups/desktop.json}
  [ -f "$setup" ] || die "no setup $setup"
  name=$(basename "$setup" .json)
  export QUARN_LAB_SETUP=$setup
  export QUARN_LAB_STATE=${QUARN_LAB_STATE:-$build/lab/$name.state.json}
  export QUARN_LAB_LEDGER=${QUARN_LAB_LEDGER:-$build/lab/$name.ledger}
  bash "$repo/tests/lab/lab_prefix.sh" "$prefix" "$build/tests/lab/quarn_lab.dll"
  run_quarn "$prefix"
fi

wine_prefix=${QUARN_WINE_PREFIX:-$build/wineprefix}
if ! pactl info >/dev/null 2>&1; then
  session=$(mktemp -d "${TMPDIR:-/tmp}/quarn-run.XXXXXX")
  stop_at_end --remove "$session"
  on_exit stop_servers
  start_audio_session "$session" >&2
  start_watchdog
  # Fixed endpoint ids, so that the devices keep the session's order from run to run.
  import_endpoint_ids "$wine_prefix" "$session"
fi
run_quarn "$wine_prefix"
