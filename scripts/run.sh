#!/usr/bin/env bash
# run.sh [ARGS...]: installs what is missing, builds quarn and runs it under Wine with the given
# arguments. Without a running audio server it brings up a private one with null-sink devices.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUARN_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh" >&2
bash "$root/scripts/build.sh" "$build" >&2

session=
cleanup() {
  [ -z "$session" ] || bash "$root/scripts/audio_session.sh" stop "$session" >&2 || true
  [ -z "$session" ] || rm -rf "$session"
}
trap cleanup EXIT
# Wine reads device names through the Unix locale; plain C would mangle non-ASCII ones.
if [ -z "${LC_ALL:-}${LANG:-}" ]; then
  export LANG=C.UTF-8
fi

if ! pactl info >/dev/null 2>&1; then
  session=$(mktemp -d "${TMPDIR:-/tmp}/quarn-run.XXXXXX")
  bash "$root/scripts/audio_session.sh" start "$session" >&2
  eval "$(bash "$root/scripts/audio_session.sh" env "$session")"
  # Fixed endpoint ids, so that the devices keep the session's order from run to run.
  bash "$root/scripts/audio_session.sh" wine_reg >"$session/endpoints.reg"
  wine_in_prefix() { "$root/scripts/wine_run.sh" "$build/wineprefix" "$@"; }
  reg_file=$(wine_in_prefix winepath -w "$session/endpoints.reg" | tr -d '\r')
  wine_in_prefix reg import "$reg_file" >/dev/null 2>&1
fi

set +e
"$root/scripts/wine_run.sh" "$build/wineprefix" "$build/quarn.exe" "$@" 2> >(grep -v '^ALSA lib' >&2)
status=$?
set -e
exit "$status"
