#!/usr/bin/env bash
# run.sh [--wine-audio | --sessions] [ARGS...]: installs what is missing, builds quarn and runs it
# under Wine with the given arguments. It prints only quarn's output once the build tree is up to
# date; a build's lines go into build/build.log, and one line says so.
#
# By default quarn runs against the audio lab (tests/lab/README.md): the desktop setup, or the
# setup that QUARN_LAB_SETUP names, with its state kept in the build tree (build/lab/) from one
# run to the next, so that "run.sh m50" then "run.sh m+5" shows 55. QUARN_LAB_STATE,
# QUARN_LAB_LEDGER and QUARN_LAB_PREFIX (the Wine prefix) may name other places; so may
# QUARN_WINE_PREFIX, the prefix of --wine-audio.
# --sessions runs it against the lab's sessions setup (or QUARN_LAB_SETUP) with a live program
# for each process its sessions name (player.exe, paint.exe, chat.exe), started for the run and
# ended with it, so that "run.sh --sessions @player=30" and "-a" work as on Windows.
# --wine-audio runs it against Wine's own endpoints instead: without a running audio server it
# brings up a private one with null-sink devices and stops it afterwards.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=${QUARN_BUILD_DIR:-$repo/build}
wine_audio=false
sessions=false
case ${1:-} in
--wine-audio) wine_audio=true ;;
--sessions) sessions=true ;;
esac
if $wine_audio || $sessions; then shift; fi
if $sessions && [ -z "${QUARN_LAB_SETUP:-}" ]; then
  export QUARN_LAB_SETUP=$repo/tests/lab/setups/sessions.json
fi
# The package checks ran for this tree unless setup.sh is newer than their stamp.
[ "$build/.setup-stamp" -nt "$repo/scripts/setup.sh" ] || bash "$repo/scripts/setup.sh" "$build" >&2
bash "$repo/scripts/build.sh" --quiet "$build" >&2
utf8_by_default

# run_quarn PREFIX: quarn's run; ends the script with its exit code. Against Wine's own audio,
# its standard error goes without the audio library's chatter, and the script waits for the
# filter to have written all of it; the prefix's Wine server is started apart first, or it would
# inherit the filter's pipe and keep it open (and the script waiting) until it ends. Descriptor
# 7, the idle programs' input, stays out of it.
run_quarn() {
  set +e
  if $wine_audio; then
    WINEPREFIX=$1 wineserver </dev/null >/dev/null 2>&1
    { "$wine_run" "$1" "$build/quarn.exe" "${arguments[@]}" 2>&1 >&3 3>&- |
      grep -v '^ALSA lib' >&2 3>&-; } 3>&1
    status=${PIPESTATUS[0]}
  else
    "$wine_run" "$1" "$build/quarn.exe" "${arguments[@]}" 7>&-
    status=$?
  fi
  set -e
  exit "$status"
}
arguments=("$@")

# start_programs PREFIX: a live idle program for each process that the setup's sessions name, by
# that name, in a folder of the run's own; QUARN_LAB_PROCESSES gives their process ids. They
# read one pipe, whose only writer is this script's descriptor 7: they end when the script
# does, even when it is killed.
start_programs() {
  local dir name i
  local -a names
  mapfile -t names < <(python3 - "$QUARN_LAB_SETUP" <<'PY'
import json, sys
sessions = json.load(open(sys.argv[1], encoding="utf-8")).get("sessions", [])
names = [s["process"] for s in sessions if isinstance(s.get("process"), str)]
print("\n".join(dict.fromkeys(names)))
PY
  )
  [ -n "${names[0]:-}" ] || die "$QUARN_LAB_SETUP names no programs"
  mkdir -p "$build/lab"
  dir=$(mktemp -d "$build/lab/programs.XXXXXX")
  stop_at_end --remove "$dir"
  on_exit stop_programs
  start_watchdog
  mkfifo "$dir/input"
  for name in "${names[@]}"; do
    cp "$build/tests/lab/lab_idle.exe" "$dir/$name.exe"
    "$wine_run" "$1" "$dir/$name.exe" <"$dir/input" >"$dir/$name.id" 2>/dev/null &
  done
  exec 7>"$dir/input"
  QUARN_LAB_PROCESSES=
  for name in "${names[@]}"; do
    for ((i = 0; i < 300; i++)); do
      [ -s "$dir/$name.id" ] && break
      sleep 0.1
    done
    [ -s "$dir/$name.id" ] || die "the idle program $name.exe did not start"
    QUARN_LAB_PROCESSES+="${QUARN_LAB_PROCESSES:+;}$name=$(tr -d '\r\n' <"$dir/$name.id")"
  done
  export QUARN_LAB_PROCESSES
}

# stop_programs: the exit trap of a run with idle programs: their input ends, and once they have
# gone, so does their folder.
# shellcheck disable=SC2317 # called by the trap
stop_programs() {
  exec 7>&-
  wait
  stop_servers
}

if ! $wine_audio; then
  prefix=${QUARN_LAB_PREFIX:-$build/lab/prefix}
  setup=${QUARN_LAB_SETUP:-$repo/tests/lab/setups/desktop.json}
  [ -f "$setup" ] || die "no setup $setup"
  name=${setup##*/}
  name=${name%.json}
  export QUARN_LAB_SETUP=$setup
  export QUARN_LAB_STATE=${QUARN_LAB_STATE:-$build/lab/$name.state.json}
  export QUARN_LAB_LEDGER=${QUARN_LAB_LEDGER:-$build/lab/$name.ledger}
  dll=$build/tests/lab/quarn_lab.dll
  # lab_prefix.sh's marker names the DLL first; when it is newer than the script, it is done.
  marked=
  [ ! "$prefix/.quarn-lab" -nt "$repo/tests/lab/lab_prefix.sh" ] || read -r marked _ <"$prefix/.quarn-lab"
  [ "$marked" = "$dll" ] || bash "$repo/tests/lab/lab_prefix.sh" "$prefix" "$dll"
  if $sessions; then start_programs "$prefix"; fi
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
