#!/usr/bin/env bash
# run_e2e.sh BUILD_DIR WINEPREFIX QUARN_EXE E2E_TESTS_EXE FAKE_VERSION_DLL
#
# Runs e2e_tests.exe under Wine against a private PulseAudio session of its own: once in the
# default locale, C.UTF-8 (all but the Japanese cases and those below), once under
# LC_ALL=ja_JP.UTF-8 (the Japanese ones); then with devices of hostile names added (the
# hostile_names cases, in English and in Japanese with code page 1252), then with no audio
# service at all (no_audio_service). Copies of quarn.exe go beside the fake version.dll and
# into a folder whose path is longer than 260 characters; Wine's CreateProcessW cannot start
# the latter, so this script runs it itself and compares its version line with the one the
# tests check. Exits non-zero when a run fails, the session cannot start, or a process of this
# run is left at the end.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 5 ] || usage "BUILD_DIR WINEPREFIX QUARN_EXE E2E_TESTS_EXE FAKE_VERSION_DLL"
build_dir=$1
prefix=$2
quarn_exe=$3
e2e_tests_exe=$4
fake_version_dll=$5
need_files "$quarn_exe" "$e2e_tests_exe" "$fake_version_dll"
need_japanese_locale

# Under /tmp, not the build tree: the socket path must stay short.
session=$(mktemp -d "${TMPDIR:-/tmp}/quarn-e2e.XXXXXX")
stop_at_end --remove "$session"
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  local status=$?
  # The audio driver list of the no-service cases.
  "$wine_run" "$prefix" reg delete 'HKCU\Software\Wine\Drivers' /v Audio /f >/dev/null 2>&1 || true
  # The prefix's Wine server and the system programs it started may stay: other tests use the
  # same prefix.
  finish "$status" --except wineserver --except '\windows\system32\'
}
on_exit cleanup

# winepulse runs inside each Wine process and reads that process's environment, so the
# session's variables reach it even when the prefix's wineserver started without them; the
# wineserver is left alone, since other tests may be using the same prefix.
start_audio_session "$session"
echo "run_e2e: PulseAudio session in $session"
start_watchdog

# Fixed endpoint ids before the first enumeration: the same endpoint order on every run.
import_endpoint_ids "$prefix" "$session"

QUARN_EXE=$(windows_path "$prefix" "$quarn_exe")
export QUARN_EXE
echo "run_e2e: QUARN_EXE=$QUARN_EXE (build $build_dir)"

# A planted version.dll beside a copy of quarn.exe, and Wine told to prefer a version.dll of
# the program's folder to its own, as a planted copy is taken on Windows. Wine takes it from
# the environment that Wine itself starts with, so the tests cannot set it for one child.
mkdir -p "$session/planted"
cp "$quarn_exe" "$session/planted/quarn.exe"
cp "$fake_version_dll" "$session/planted/version.dll"
QUARN_PLANTED_EXE=$(windows_path "$prefix" "$session/planted/quarn.exe")
export QUARN_PLANTED_EXE
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=};version=n,b"
# A copy in a folder whose Windows path is longer than 260 characters.
long_exe=$session/long
for _ in 1 2 3; do long_exe=$long_exe/$(printf 'quarn-install-folder-%.0s' {1..5}); done
mkdir -p "$long_exe"
long_exe=$long_exe/quarn.exe
cp "$quarn_exe" "$long_exe"

# The default locale is C.UTF-8: Wine makes it en-US (code page 1252, English texts). UTF-8
# matters: winepulse converts PulseAudio's descriptions with the locale's character set, and
# under plain C "Küche" arrives as "KC<che".
status=0
echo "run_e2e: LC_ALL=C.UTF-8"
in_locale C.UTF-8 "$wine_run" "$prefix" "$e2e_tests_exe" \
  --gtest_filter='-Japanese*:no_audio_service*:hostile_names*' || status=1
echo "run_e2e: LC_ALL=ja_JP.UTF-8"
in_locale ja_JP.UTF-8 "$wine_run" "$prefix" "$e2e_tests_exe" \
  --gtest_filter='Japanese*-Japanese_hostile_names*' || status=1

# Names as PulseAudio may hand them on, loaded after the cases that count the session's
# devices: "%%", a line feed, and one of 385 units.
long_name=Long-device-name-
while [ ${#long_name} -lt 385 ]; do long_name+=n; done
export QUARN_LONG_NAME=$long_name
pactl load-module module-null-sink sink_name=rate \
  "sink_properties=\"device.description='Rate 50%% Max'\"" >/dev/null
pactl load-module module-null-sink sink_name=forged \
  "sink_properties=\"device.description='Line"$'\n'"Two'\"" >/dev/null
pactl load-module module-null-sink sink_name=long \
  "sink_properties=\"device.description='$long_name'\"" >/dev/null
echo "run_e2e: hostile names, LC_ALL=C.UTF-8"
in_locale C.UTF-8 "$wine_run" "$prefix" "$e2e_tests_exe" \
  --gtest_filter='hostile_names*' || status=1
# A Japanese user interface with the single-byte code page 1252.
echo "run_e2e: hostile names, LC_MESSAGES=ja_JP.UTF-8 LC_CTYPE=C.UTF-8"
"${clean_locale[@]}" -u LC_ALL LC_MESSAGES=ja_JP.UTF-8 LC_CTYPE=C.UTF-8 "$wine_run" "$prefix" \
  "$e2e_tests_exe" --gtest_filter='Japanese_hostile_names*' || status=1

# No audio service: Wine's PulseAudio driver alone, pointed at a server that does not exist.
# With its other drivers Wine would fall back to ALSA and list no devices.
echo "run_e2e: no audio service"
"$wine_run" "$prefix" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null
PULSE_SERVER=unix:$session/no-server/native in_locale C.UTF-8 \
  "$wine_run" "$prefix" "$e2e_tests_exe" --gtest_filter='no_audio_service*' || status=1
"$wine_run" "$prefix" reg delete 'HKCU\Software\Wine\Drivers' /v Audio /f >/dev/null

echo "run_e2e: -v from a folder of ${#long_exe} characters"
long_line=$("$wine_run" "$prefix" "$long_exe" -v) || status=1
if [ "$long_line" != "$("$wine_run" "$prefix" "$quarn_exe" -v)" ] || [ -z "$long_line" ]; then
  echo "run_e2e: FAILED: the version line of the copy in the long folder is: $long_line" >&2
  status=1
fi

exit $status
