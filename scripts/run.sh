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
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUARN_BUILD_DIR:-$root/build}
wine_audio=false
if [ "${1:-}" = --wine-audio ]; then
  wine_audio=true
  shift
fi
bash "$root/scripts/setup.sh" >&2
bash "$root/scripts/build.sh" "$build" >&2

# Wine reads device names through the Unix locale; plain C would mangle non-ASCII ones.
if [ -z "${LC_ALL:-}${LANG:-}" ]; then
  export LANG=C.UTF-8
fi

run_quarn() { # PREFIX
  set +e
  "$root/scripts/wine_run.sh" "$1" "$build/quarn.exe" "${arguments[@]}" 2> >(grep -v '^ALSA lib' >&2)
  status=$?
  set -e
  exit "$status"
}
arguments=("$@")

if ! $wine_audio; then
  prefix=${QUARN_LAB_PREFIX:-$build/lab/prefix}
  setup=${QUARN_LAB_SETUP:-$root/tests/lab/setups/desktop.json}
  [ -f "$setup" ] || { echo "run.sh: no setup $setup" >&2; exit 1; }
  name=$(basename "$setup" .json)
  export QUARN_LAB_SETUP=$setup
  export QUARN_LAB_STATE=${QUARN_LAB_STATE:-$build/lab/$name.state.json}
  export QUARN_LAB_LEDGER=${QUARN_LAB_LEDGER:-$build/lab/$name.ledger}
  bash "$root/tests/lab/lab_prefix.sh" "$prefix" "$build/tests/lab/quarn_lab.dll"
  run_quarn "$prefix"
fi

wine_prefix=${QUARN_WINE_PREFIX:-$build/wineprefix}
session=
cleanup() {
  [ -z "$session" ] || bash "$root/scripts/audio_session.sh" stop "$session" >&2 || true
  [ -z "$session" ] || rm -rf "$session"
}
trap cleanup EXIT

if ! pactl info >/dev/null 2>&1; then
  session=$(mktemp -d "${TMPDIR:-/tmp}/quarn-run.XXXXXX")
  bash "$root/scripts/audio_session.sh" start "$session" >&2
  eval "$(bash "$root/scripts/audio_session.sh" env "$session")"
  # Fixed endpoint ids, so that the devices keep the session's order from run to run.
  bash "$root/scripts/audio_session.sh" wine_reg >"$session/endpoints.reg"
  wine_in_prefix() { "$root/scripts/wine_run.sh" "$wine_prefix" "$@"; }
  reg_file=$(wine_in_prefix winepath -w "$session/endpoints.reg" | tr -d '\r')
  wine_in_prefix reg import "$reg_file" >/dev/null 2>&1
fi
run_quarn "$wine_prefix"
