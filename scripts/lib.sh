# shellcheck shell=bash
# lib.sh: what the scripts that run Wine and start servers share. Sourced, not run:
#
#   # shellcheck source=scripts/lib.sh
#   source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"
#
# It sets repo (the project root), wine_run and audio_session (those scripts' paths) and
# script_name (the sourcing script's name, for its messages), and exports WINEDEBUG=-all unless
# it is set.
#
# What a run starts is given to stop_at_end as it starts; on_exit makes the script's exit
# trap, which ends with finish (or stop_servers); start_watchdog stops it all too when the
# script is killed with SIGKILL, as a ctest timeout does, which runs no trap.

# Few processes started here: run.sh sources this on every call.
lib_dir=${BASH_SOURCE[0]%/*}
[ "$lib_dir" != "${BASH_SOURCE[0]}" ] || lib_dir=.
repo=$(cd "$lib_dir/.." && pwd -P)
wine_run=$repo/scripts/wine_run.sh
audio_session=$repo/scripts/audio_session.sh
script_name=${0##*/}
script_name=${script_name%.sh}
export WINEDEBUG=${WINEDEBUG:--all}

# usage ARGUMENTS: the script's usage line, exit code 2.
usage() {
  echo "usage: $0 $*" >&2
  exit 2
}

# die MESSAGE: what keeps the script from running, exit code 1.
die() {
  echo "$script_name: $*" >&2
  exit 1
}

# fail MESSAGE: a check that failed, exit code 1.
fail() {
  echo "$script_name: FAILED: $*" >&2
  exit 1
}

# need_files FILE...: dies unless every FILE exists.
need_files() {
  local file
  for file; do
    [ -f "$file" ] || die "$file does not exist (build it first)"
  done
}

# need_japanese_locale: dies unless ja_JP.UTF-8 is there, under which the Japanese texts run.
need_japanese_locale() {
  locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$' ||
    die "the locale ja_JP.UTF-8 is missing; scripts/setup.sh generates it"
}

# The start of a command line without the locale variables that would decide ahead of LC_ALL or
# beside it; then LC_ALL, or LC_CTYPE and LC_MESSAGES, say what Wine runs in.
clean_locale=(env -u LANG -u LANGUAGE -u LC_CTYPE -u LC_MESSAGES)

# in_locale LOCALE COMMAND...: runs COMMAND under LC_ALL=LOCALE alone.
in_locale() {
  "${clean_locale[@]}" LC_ALL="$1" "${@:2}"
}

# utf8_by_default: a UTF-8 locale where none is set. Wine reads device names through the Unix
# locale, and plain C would mangle non-ASCII ones.
utf8_by_default() {
  [ -n "${LC_ALL:-}${LANG:-}" ] || export LANG=C.UTF-8
}

# windows_path PREFIX PATH: PATH as the programs of Wine PREFIX name it.
windows_path() {
  in_locale C.UTF-8 "$wine_run" "$1" winepath -w "$2" | tr -d '\r'
}

# on_exit FUNCTION: FUNCTION becomes the exit trap; SIGHUP, SIGINT and SIGTERM exit through it
# with 129, 130 and 143.
on_exit() {
  # shellcheck disable=SC2064 # the function's name, given now
  trap "$1" EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

# stop_at_end --wine PREFIX | --display PID | --audio DIR | --remove DIR: adds to what
# stop_servers stops: the Wine server of a prefix of the run's own (never a shared one), a
# display server, an audio session, a folder to remove.
teardown=()
stop_at_end() {
  teardown+=("$1" "$2")
}

# tear_down [--wine PREFIX | --display PID | --audio DIR | --remove DIR]...: stops the Wine
# servers first, then the displays and the audio sessions that their programs used, then
# removes the folders. What has already gone is passed over.
tear_down() {
  local kind i
  local -a items=("$@")
  for kind in --wine --display --audio --remove; do
    for ((i = 0; i + 1 < ${#items[@]}; i += 2)); do
      [ "${items[i]}" = "$kind" ] || continue
      case $kind in
      --wine) WINEPREFIX=${items[i + 1]} wineserver -k 2>/dev/null || true ;;
      --display) kill "${items[i + 1]}" 2>/dev/null || true ;;
      --audio) "$audio_session" stop "${items[i + 1]}" || true ;;
      --remove) rm -rf "${items[i + 1]}" ;;
      esac
    done
  done
}

# stop_servers: tear_down of all that stop_at_end was given; the watchdog then has nothing
# left to do.
watchdog_armed=
stop_servers() {
  tear_down "${teardown[@]}"
  [ -z "$watchdog_armed" ] || rm -f "$watchdog_armed"
}

# start_time PID: the start time of process PID, empty once it has ended.
start_time() {
  sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '$1 != "Z" { print $20 }'
}

# start_display DIR: a private Xvfb display (it picks a free number itself, so parallel tests
# and a user's own display never clash), given to stop_at_end, then the watchdog started over
# everything given so far; DISPLAY is exported once the display is up. Its log goes into DIR.
start_display() {
  local dir=$1 xvfb_pid
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" \
    </dev/null >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  stop_at_end --display "$xvfb_pid"
  start_watchdog
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$dir/xvfb.log")"
    sleep 0.1
  done
  [ -s "$dir/display" ] || fail "Xvfb gave no display number"
  DISPLAY=:$(head -n 1 "$dir/display")
  export DISPLAY
}

# start_watchdog: a process outside this script's tree, which no ctest timeout kills, waits
# for this script to end and then, unless stop_servers ran, stops all that stop_at_end has been
# given so far; so a later run of the script that starts at once keeps its servers. A pid
# reused since is told apart by its start time. leftover_processes.sh passes over the watchdog
# by its name.
start_watchdog() {
  local own_start
  own_start=$(start_time $$)
  [ -n "$own_start" ] || die "cannot read /proc/$$/stat"
  watchdog_armed=$(mktemp "${TMPDIR:-/tmp}/quarn-watchdog.XXXXXX")
  (
    # shellcheck disable=SC2016 # expanded by the watchdog's shell
    setsid bash -c 'source "$1"
      while [ "$(start_time "$2")" = "$3" ]; do sleep 1; done
      if [ -e "$4" ]; then
        tear_down "${@:5}"
        rm -f "$4"
      fi' watchdog "$repo/scripts/lib.sh" $$ "$own_start" "$watchdog_armed" "${teardown[@]}" \
      </dev/null >/dev/null 2>&1 &
  )
}

# start_audio_session DIR: a private PulseAudio session in DIR (audio_session.sh), which the
# variables of this script point PulseAudio clients at; stopped at the end.
start_audio_session() {
  "$audio_session" start "$1"
  stop_at_end --audio "$1"
  eval "$("$audio_session" env "$1")"
}

# import_endpoint_ids PREFIX DIR: gives the endpoints of the audio session in DIR fixed ids in
# Wine PREFIX, before its first enumeration, so that every run lists them in the same order.
import_endpoint_ids() {
  "$audio_session" wine_reg >"$2/endpoints.reg"
  if ! in_locale C.UTF-8 "$wine_run" "$1" reg import "$(windows_path "$1" "$2/endpoints.reg")" \
    >"$2/endpoints.log" 2>&1; then
    cat "$2/endpoints.log" >&2
    die "the endpoint ids could not be imported into $1"
  fi
}

# finish STATUS [--except TEXT]...: the end of a test script's exit trap. Stops what the run
# started, then exits with STATUS, or with 1 when a process of the run is still there: one whose
# command line or environment names a folder or a prefix given to stop_at_end, unless it, or an
# ancestor, has an --except TEXT in its command line (leftover_processes.sh).
finish() {
  local status=$1 i
  local -a texts=()
  shift
  stop_servers
  for ((i = 0; i + 1 < ${#teardown[@]}; i += 2)); do
    case ${teardown[i]} in
    --wine) texts+=("WINEPREFIX=${teardown[i + 1]}") ;;
    --audio | --remove) texts+=("${teardown[i + 1]}") ;;
    esac
  done
  if [ ${#texts[@]} -gt 0 ] &&
    ! "$repo/scripts/leftover_processes.sh" "$@" --except watchdog "${texts[@]}"; then
    echo "$script_name: FAILED: processes of this run are left" >&2
    status=1
  fi
  exit "$status"
}
