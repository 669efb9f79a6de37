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
if ! pactl info >/dev/null 2>&1; then
  session=$(mktemp -d)
  bash "$root/scripts/audio_session.sh" start "$session" >&2
  eval "$(bash "$root/scripts/audio_session.sh" env "$session")"
  # A Wine server of this prefix from an earlier run would still talk to the old audio server.
  WINEPREFIX="$build/wineprefix" wineserver -k 2>/dev/null || true
fi

set +e
"$root/scripts/wine_run.sh" "$build/wineprefix" "$build/quarn.exe" "$@" 2> >(grep -v '^ALSA lib' >&2)
status=$?
set -e
exit "$status"
