#!/usr/bin/env bash
# run_lab_e2e.sh BUILD_DIR LAB_DLL QUARN_EXE TESTS_EXE LEAK_EXE [GTEST ARGS...]
#
# Runs the lab's end-to-end tests: TESTS_EXE under Wine in the lab's own prefix
# (BUILD_DIR/wineprefix-lab), which names LAB_DLL as the audio device enumerator, so that every
# quarn.exe it starts runs against the lab. State files and ledgers go to a fresh work folder.
# The prefix's Wine server is stopped at the end.
set -euo pipefail
if [ $# -lt 5 ]; then
  echo "usage: $0 BUILD_DIR LAB_DLL QUARN_EXE TESTS_EXE LEAK_EXE [GTEST ARGS...]" >&2
  exit 2
fi
build_dir=$(realpath -m "$1")
lab_dll=$2
quarn_exe=$3
tests_exe=$4
leak_exe=$5
shift 5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
wine_run=$here/../../scripts/wine_run.sh
prefix=$build_dir/wineprefix-lab

for f in "$lab_dll" "$quarn_exe" "$tests_exe" "$leak_exe"; do
  [ -f "$f" ] || { echo "run_lab_e2e: $f does not exist (build it first)" >&2; exit 1; }
done

# One run at a time in this prefix: the end stops its Wine server.
exec 8>"$prefix.run-lock"
flock 8

work=$(mktemp -d "$build_dir/lab-e2e.XXXXXX")
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

bash "$here/lab_prefix.sh" "$prefix" "$lab_dll"
windows_path() { "$wine_run" "$prefix" winepath -w "$1" | tr -d '\r'; }
QUARN_EXE=$(windows_path "$quarn_exe")
QUARN_LAB_LEAK_EXE=$(windows_path "$leak_exe")
QUARN_LAB_SETUPS=$(windows_path "$here/setups")
QUARN_LAB_WORK=$(windows_path "$work")
export QUARN_EXE QUARN_LAB_LEAK_EXE QUARN_LAB_SETUPS QUARN_LAB_WORK
# The README's example, as a reader would copy it.
sed -n '/^```json$/,/^```$/p' "$here/README.md" | sed '1d;$d' >"$work/readme_example.json"
# The lab alone: no audio server of anyone's is reached, and Wine's own endpoints stay out.
unset QUARN_LAB_SETUP QUARN_LAB_STATE QUARN_LAB_LEDGER QUARN_LAB_FAULTS
export WINEDEBUG=${WINEDEBUG:--all}
echo "run_lab_e2e: prefix $prefix, work $work"
run_tests() {
  env -u LANG -u LANGUAGE -u LC_CTYPE -u LC_MESSAGES LC_ALL=C.UTF-8 \
    "$wine_run" "$prefix" "$tests_exe" "$@"
}
if [ $# -gt 0 ]; then
  run_tests "$@"
else
  # The watch tests leave their console for a Ctrl+C to a child's; a test process that did so
  # waits for ever on later children under Wine, so they run in a process of their own.
  status=0
  run_tests --gtest_filter='-lab_watch*' || status=1
  run_tests --gtest_filter='lab_watch*' || status=1
  exit "$status"
fi
