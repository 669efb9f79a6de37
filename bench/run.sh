#!/usr/bin/env bash
# bench/run.sh [--quick] [--build-dir DIR]: times whole quarn invocations under Wine against a
# private null-sink audio session, side by side with two reference programs, and the pages
# against the audio lab's desktop setup and its 64 devices; prints medians and ratios; then -a
# against lab setups of 10, 600 and 2,000 sessions, -m, -d and a search by name against a device of
# 250 to 1,000 parts (calls and times), the in-process page benchmark, the footprint
# and the memory of a ten-minute watch against the lab under steady changes, the same for the
# events (-e, with their lines checked), then a keeper (-k)
# for an hour of sessions opening and closing and levels changing against the lab (its memory),
# and idle over the null sinks (its CPU time), and a holder (-l): how soon a microphone that
# another program pulls down is back (median of 20), and its CPU time while it holds and nothing
# changes. --quick makes a few
# runs only and watches for seconds, as the test suite does; --build-dir uses a tree that is
# already built.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
build=${QUARN_BUILD_DIR:-$repo/build}
runs=20
warmup=3
page_args=()
# When the watch's memory is read: seconds after its start.
watch_marks=(60 600)
# When the keeper's memory is read, and how long it idles while its CPU time is read.
keep_marks=(60 3600)
keep_idle=30
# How many times another program pulls the held microphone down, and the pause before each.
hold_rounds=20
hold_pause_ms=1100
prepare=true
copy=latest.txt
arguments=("$@")
while [ $# -gt 0 ]; do
  case $1 in
  --quick)
    runs=4
    warmup=1
    page_args=(--quick)
    watch_marks=(2 4)
    keep_marks=(2 6)
    keep_idle=3
    hold_rounds=4
    copy=latest-quick.txt
    ;;
  --build-dir)
    build=$2
    prepare=false
    shift
    ;;
  *) usage "[--quick] [--build-dir DIR]" ;;
  esac
  shift
done
build=$(realpath -m "$build")
# What the run prints is also kept, whole, in the build tree: the figures of the last run
# (build/bench/latest.txt, of --quick latest-quick.txt), which CONTRIBUTING.md points at. The
# copy ends once every process of the run has gone.
if [ -z "${QUARN_BENCH_COPY:-}" ]; then
  mkdir -p "$build/bench"
  set +e
  QUARN_BENCH_COPY=$build/bench/$copy bash "${BASH_SOURCE[0]}" "${arguments[@]}" |
    tee "$build/bench/$copy"
  exit "${PIPESTATUS[0]}"
fi

if $prepare; then
  bash "$repo/scripts/setup.sh" "$build" >&2
  bash "$repo/scripts/build.sh" "$build" >&2
fi

export WINEPREFIX=$build/wineprefix-bench
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
utf8_by_default
wine_in_prefix() { "$wine_run" "$WINEPREFIX" "$@"; }

# The prefixes are the benchmark's own: their Wine servers go at the end, and so does every
# process of the run, or the run fails.
lab_prefix=$build/wineprefix-bench-lab
session=$(mktemp -d "${TMPDIR:-/tmp}/quarn-bench.XXXXXX")
results=$(mktemp -d)
stop_at_end --wine "$WINEPREFIX"
stop_at_end --wine "$lab_prefix"
stop_at_end --remove "$session"
stop_at_end --remove "$results"
# shellcheck disable=SC2317 # called by the trap
cleanup() { finish $?; }
on_exit cleanup
start_audio_session "$session" >&2
start_watchdog
import_endpoint_ids "$WINEPREFIX" "$session"
# The lab's prefix, with its state in the session folder.
bash "$repo/tests/lab/lab_prefix.sh" "$lab_prefix" "$build/tests/lab/quarn_lab.dll"
lab_run_at() { # SETUP_FILE NAME ARGS...: the command line of one run against a lab setup
  echo "env WINEPREFIX=$lab_prefix QUARN_LAB_SETUP=$1" \
    "QUARN_LAB_STATE=$session/$2.state.json QUARN_LAB_LEDGER=$session/$2.ledger wine $quarn $3"
}
lab_run() { # SETUP ARGS...: the command line of one run against a setup of the lab
  lab_run_at "$repo/tests/lab/setups/$1.json" "$1" "$2"
}
# One Wine server per prefix for the whole run, so that no invocation pays for starting it.
wineserver -p 2>/dev/null || true
WINEPREFIX=$lab_prefix wineserver -p 2>/dev/null || true
wine_in_prefix "$build/bench/bench_floor.exe"

quarn=$build/quarn.exe
# The same program for the Windows subsystem: its start must cost what quarn.exe's does.
quarnw=$build/quarnw.exe
WINEPREFIX=$lab_prefix "$wine_run" "$lab_prefix" "$build/bench/bench_floor.exe"
# The 64 devices' own report, which -r restores in every run.
profile=$session/many_devices.profile.json
env WINEPREFIX="$lab_prefix" QUARN_LAB_SETUP="$repo/tests/lab/setups/many_devices.json" \
  QUARN_LAB_STATE="$session/many_devices.state.json" \
  QUARN_LAB_LEDGER="$session/many_devices.ledger" wine "$quarn" -j >"$profile"
names=(floor direct-m50 "platform of -h" "quarn -h" "quarn -v" "quarn m50" "quarnw m50" "quarn \$Living m+5" "quarn -d"
  "quarn -j" "quarn -m" "lab desktop -d" "lab desktop -j" "lab desktop -m" "lab 64 -d" "lab 64 -j"
  "lab 64 -m" "lab 64 -r")
commands=(
  "wine $build/bench/bench_floor.exe"
  "wine $build/bench/bench_direct_m50.exe"
  "wine $build/bench/bench_help_floor.exe"
  "wine $quarn -h"
  "wine $quarn -v"
  "wine $quarn m50"
  "wine $quarnw m50"
  "wine $quarn \$Living m+5"
  "wine $quarn -d"
  "wine $quarn -j"
  "wine $quarn -m"
  "$(lab_run desktop -d)"
  "$(lab_run desktop -j)"
  "$(lab_run desktop -m)"
  "$(lab_run many_devices -d)"
  "$(lab_run many_devices -j)"
  "$(lab_run many_devices -m)"
  "$(lab_run many_devices "-r $profile")"
)
# timed JSON WARMUP RUNS NAME COMMAND [NAME COMMAND]...: hyperfine over the commands into JSON,
# RUNS runs each. A run that ends with 1 is a start that Wine refused (bench/refused_starts.py):
# it is made again, up to three times, and the figures count only the runs that did not end
# so; a command that keeps ending with 1 ends the benchmark.
timed() {
  local json=$1 warmup=$2 runs=$3 attempt line name
  shift 3
  local -A command_of=()
  local -a args=() lacking retries=()
  while [ $# -gt 0 ]; do
    command_of[$1]=$2
    args+=(-n "$1" "$2")
    shift 2
  done
  hyperfine_run -N -i --warmup "$warmup" --runs "$runs" --export-json "$json" "${args[@]}"
  for attempt in 1 2 3 4; do
    mapfile -t lacking < <(python3 "$repo/bench/refused_starts.py" lacking "$json" "${retries[@]}")
    [ ${#lacking[@]} -gt 0 ] || break
    if [ "$attempt" -eq 4 ]; then
      echo "bench: runs that end with 1 again and again: ${lacking[*]}" >&2
      exit 1
    fi
    for line in "${lacking[@]}"; do
      name=${line%$'\t'*}
      retries+=("$json.retry${#retries[@]}")
      hyperfine_run -N -i --runs "${line##*$'\t'}" --export-json "${retries[-1]}" \
        -n "$name" "${command_of[$name]}"
    done
  done
  python3 "$repo/bench/refused_starts.py" merge "$json" "${retries[@]}"
}
hyperfine_run() {
  hyperfine "$@" >"$results/hyperfine.log" 2>&1 || {
    cat "$results/hyperfine.log" >&2
    exit 1
  }
}
# retried JSON...: the line that says how many runs were made again in the runs of JSON.
retried() {
  python3 - "$@" <<'PY'
import json, sys
counts = {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        counts[r["command"]] = counts.get(r["command"], 0) + r.get("retried", 0)
again = {name: n for name, n in counts.items() if n}
print(f"Starts that Wine refused, run again: {sum(again.values())}"
      + "".join(f"; {name}: {n}" for name, n in again.items()))
PY
}

# The runs go in rounds over all commands, so that a change in the machine's load between the
# start and the end of the run weighs on every command alike.
rounds=4
per_round=$(((runs + rounds - 1) / rounds))
for round in $(seq 1 "$rounds"); do
  # Wine cannot set a master level, so "m50" and "m+5" end in 40006 there; they are timed all the
  # same.
  hyperfine_args=()
  for i in "${!commands[@]}"; do
    hyperfine_args+=("${names[$i]}" "${commands[$i]}")
  done
  timed "$results/round$round.json" "$warmup" "$per_round" "${hyperfine_args[@]}"
done

echo "Whole invocations under Wine ($((rounds * per_round)) runs each in $rounds rounds, medians):"
python3 - "$results"/round*.json <<'PY'
import json, statistics, sys
times = {}
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        times.setdefault(r["command"], []).extend(r["times"])
median = {name: statistics.median(t) for name, t in times.items()}
floor = median["floor"]
direct = median["direct-m50"]
platform = median["platform of -h"]
print(f"| {'command':<18} | {'median ms':>9} | {'vs floor':>8} | {'vs platform of -h':>17} "
      f"| {'vs direct':>9} |")
print(f"|{'-' * 20}|{'-' * 11}|{'-' * 10}|{'-' * 19}|{'-' * 11}|")
for name, m in median.items():
    print(f"| {name:<18} | {m * 1000:9.1f} | {m / floor:7.2f}x | {m / platform:16.2f}x "
          f"| {m / direct:8.2f}x |")
print(f"\nquarnw m50 takes {median['quarnw m50'] / median['quarn m50']:.2f}x the time of quarn m50.")
print(f"Restoring the 64 devices' report (-r) takes {median['lab 64 -r'] / median['lab 64 -j']:.2f}x"
      " the time of writing it (-j).")
PY
retried "$results"/round?.json

echo
# The sessions page lists each device's sessions once, so its time grows with the sessions, not
# with their square; the setups are made for the run.
session_counts=(10 600 2000)
session_runs=$(((runs + 1) / 2))
session_args=()
for count in "${session_counts[@]}"; do
  python3 "$repo/bench/make_sessions_setup.py" "$count" >"$session/sessions-$count.json"
  session_args+=("lab -a, $count sessions" "$(lab_run_at "$session/sessions-$count.json" \
    "sessions-$count" -a)")
done
timed "$results/sessions.json" "$warmup" "$session_runs" "${session_args[@]}"
echo "The sessions page against the lab, one device ($session_runs runs each, medians):"
python3 - "$results/sessions.json" <<'PY'
import json, statistics, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"| {r['command']:<24} | {statistics.median(r['times']) * 1000:9.1f} ms |")
failed = [r["command"] for r in json.load(open(sys.argv[1]))["results"] if any(r["exit_codes"])]
if failed:
    sys.exit(f"bench: runs that did not end with 0: {', '.join(failed)}")
PY
retried "$results/sessions.json"

echo
# The pages and the search by name take one unit list per device, so their calls on the lab grow
# with the parts of a topology, not with their square; the setups are made for the run.
parts_counts=(250 500 1000)
for count in "${parts_counts[@]}"; do
  python3 "$repo/bench/make_parts_setup.py" "$count" >"$session/parts-$count.json"
done
# Quoted for the word splitting of eval and of hyperfine: a name that no control has, so that
# every control is looked at.
parts_commands=(-m -d "'#\"Nothing\"=50'")
echo "Calls on the lab (its ledger) by parts of one device's topology:"
for count in "${parts_counts[@]}"; do
  line="  $count parts:"
  for args in "${parts_commands[@]}"; do
    rm -f "$session/parts-$count.ledger"
    eval "$(lab_run_at "$session/parts-$count.json" "parts-$count" "$args")" >/dev/null 2>&1 || true
    line+=" $args $(awk '/^calls:/ { print $2 }' "$session/parts-$count.ledger")"
  done
  echo "$line"
done
parts_args=(-N -i --warmup "$warmup" --runs "$session_runs" --export-json "$results/parts.json")
for args in "${parts_commands[@]}"; do
  parts_args+=(-n "lab $args, 1000 parts" "$(lab_run_at "$session/parts-1000.json" parts-1000 "$args")")
done
hyperfine "${parts_args[@]}" >"$results/hyperfine.log" 2>&1 || {
  cat "$results/hyperfine.log" >&2
  exit 1
}
echo "One device of 1,000 parts against the lab ($session_runs runs each, medians):"
python3 - "$results/parts.json" <<'PY'
import json, statistics, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(f"| {r['command']:<24} | {statistics.median(r['times']) * 1000:9.1f} ms |")
PY
# A watch's first lines: the device line, the master's and one for each numbered control (a
# third of the parts). It is timed until they are read; then its reader goes and a change from
# another process makes its next line fail, so that it ends (40008) and the lab writes its
# ledger.
watch_first_lines() { # COUNT: the milliseconds until the watch printed its first lines, and its calls
  local count=$1 lines start end
  # The device line, the master and one line for every three parts after the first three.
  lines=$(((count - 3 + 2) / 3 + 2))
  rm -f "$session/parts-$count.ledger"
  start=$(date +%s%N)
  head -n "$lines" < <(eval "$(lab_run_at "$session/parts-$count.json" "parts-$count" -w)" \
    2>/dev/null) >/dev/null
  end=$(date +%s%N)
  # The change keeps a ledger of its own; a toggled mute is a change whatever the level.
  local change tries=0
  change=$(lab_run_at "$session/parts-$count.json" "parts-$count" m!)
  change=${change/parts-$count.ledger/parts-$count.change.ledger}
  until grep -q '^calls:' "$session/parts-$count.ledger" 2>/dev/null || [ "$tries" -ge 50 ]; do
    eval "$change" >/dev/null 2>&1 || true
    sleep 0.2
    tries=$((tries + 1))
  done
  local calls
  # A watch that never ended (its start refused under load) leaves no ledger: its calls are "?".
  calls=$(awk '/^calls:/ { print $2; exit }' "$session/parts-$count.ledger" 2>/dev/null || true)
  echo "$(((end - start) / 1000000)) ${calls:-?}"
}
echo "The first lines of -w (medians of $session_runs runs; its calls up to its end after a change):"
for count in "${parts_counts[@]}"; do
  times=()
  for _ in $(seq 1 "$session_runs"); do
    read -r ms calls < <(watch_first_lines "$count")
    times+=("$ms")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "  $count parts: $median ms, $calls calls"
done

echo
echo "Page and report building on the test doubles (16 devices):"
wine_in_prefix "$build/bench/bench_pages.exe" "${page_args[@]}" | tr -d '\r'

echo
echo "Footprint:"
echo "  quarn.exe: $(stat -c %s "$quarn") bytes"
echo "  quarnw.exe: $(stat -c %s "$quarnw") bytes"
echo "  imports: $(x86_64-w64-mingw32-objdump -p "$quarn" | awk '/DLL Name/ { printf "%s ", $3 }')"
quarn_windows=$(wine_in_prefix winepath -w "$quarn" | tr -d '\r')
for args in "m50" "-d" "-j"; do
  # A second try where a busy machine kept the first from starting; two failures end the run.
  for attempt in 1 2; do
    # shellcheck disable=SC2086 # the arguments are split on purpose
    if read -r peak code < <(wine_in_prefix "$build/bench/bench_footprint.exe" "$quarn_windows" \
      $args | tr -d '\r'); then
      break
    fi
    [ "$attempt" -lt 2 ] || exit 1
  done
  echo "  peak working set, quarn $args: $((peak / 1024)) KiB (exit code $code)"
done

echo
echo "A watch against the lab's desktop setup under steady changes (resident memory):"
watch_state=$session/watch.state.json
watch_env=(env "WINEPREFIX=$lab_prefix" "QUARN_LAB_SETUP=$repo/tests/lab/setups/desktop.json"
  "QUARN_LAB_STATE=$watch_state" "QUARN_LAB_LEDGER=$session/watch.ledger")
"${watch_env[@]}" wine "$quarn" -w >"$session/watch.out" 2>&1 &
# The lab's Wine server goes at the end with every process of the prefix, this one included.
watch_pid=$!
# Changes one after the other from other processes, as long as the watch runs.
(
  level=0
  while kill -0 "$watch_pid" 2>/dev/null; do
    level=$(((level + 7) % 101))
    "${watch_env[@]}" wine "$quarn" "m$level" >/dev/null 2>&1 || true
  done
) &
changer_pid=$!
started=$SECONDS
for mark in "${watch_marks[@]}"; do
  while [ $((SECONDS - started)) -lt "$mark" ]; do
    sleep 1
  done
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$watch_pid/status" 2>/dev/null || echo "?")
  lines=$(wc -l <"$session/watch.out")
  echo "  after ${mark} s: ${rss} KiB resident, ${lines} lines printed"
done
kill "$watch_pid" 2>/dev/null || true
wait "$changer_pid" 2>/dev/null || true

echo
echo "Events (-e) against the lab's events setup under the same steady changes (resident memory):"
events_state=$session/events.state.json
events_env=(env "WINEPREFIX=$lab_prefix" "QUARN_LAB_SETUP=$repo/tests/lab/setups/events.json"
  "QUARN_LAB_STATE=$events_state" "QUARN_LAB_LEDGER=$session/events.ledger"
  "QUARN_LAB_PROCESSES=player=0;paint=0;chat=0")
"${events_env[@]}" wine "$quarn" -e >"$session/events.out" 2>"$session/events.err" &
events_pid=$!
# Each change is its own process, done before the next: one line each.
(
  level=0
  changes=0
  while kill -0 "$events_pid" 2>/dev/null; do
    level=$(((level + 7) % 101))
    "${events_env[@]}" wine "$quarn" "m$level" >/dev/null 2>&1 && changes=$((changes + 1))
    echo "$changes" >"$session/events.changes"
  done
) &
events_changer=$!
started=$SECONDS
for mark in "${watch_marks[@]}"; do
  while [ $((SECONDS - started)) -lt "$mark" ]; do
    sleep 1
  done
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$events_pid/status" 2>/dev/null || echo "?")
  lines=$(wc -l <"$session/events.out")
  changes=$(cat "$session/events.changes" 2>/dev/null || echo 0)
  echo "  after ${mark} s: ${rss} KiB resident, ${changes} changes made, ${lines} lines written"
done
kill "$events_pid" 2>/dev/null || true
wait "$events_changer" 2>/dev/null || true
# Every line a whole JSON object with its event and time; the last may be cut by the kill.
python3 - "$session/events.out" <<'PY'
import json, sys
lines = open(sys.argv[1], "rb").read().split(b"\r\n")
whole = [line for line in lines[:-1]]
torn = 0
for line in whole:
    try:
        event = json.loads(line)
        torn += not (isinstance(event, dict) and "event" in event and "time" in event)
    except ValueError:
        torn += 1
print(f"  {len(whole)} lines, {torn} not a whole event")
PY

# The CPU time (user and system, in clock ticks) that process PID has used so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo "?"; }
# Returns a second after the first lines of a program that waits for changes came into OUT, or
# after 10 seconds without them.
after_first_lines() { # OUT
  for _ in $(seq 1 100); do
    [ -s "$1" ] && break
    sleep 0.1
  done
  sleep 1
}
# The CPU time of a process that waits for changes, over keep_idle seconds after its first lines.
idle_ticks() { # PID OUT
  local before after
  after_first_lines "$2"
  before=$(cpu_ticks "$1")
  sleep "$keep_idle"
  after=$(cpu_ticks "$1")
  echo "  CPU ticks: ${before} before, ${after} after"
}

echo
echo "A keeper (-k) against the lab's keep setup while the chat opens and closes its session and"
echo "the player's level changes (resident memory):"
keep_state=$session/keep.state.json
keep_env=(env "WINEPREFIX=$lab_prefix" "QUARN_LAB_SETUP=$repo/tests/lab/setups/keep.json"
  "QUARN_LAB_STATE=$keep_state" "QUARN_LAB_LEDGER=$session/keep.ledger"
  "QUARN_LAB_PROCESSES=player=0;chat=0")
# Sessions open or close as programs do (NAME=STATE): the state file says so, and its count of
# changes moves so that the keeper's lab reads it.
set_sessions() { # NAME=STATE...
  python3 - "$keep_state" "$@" <<'PY'
import json, os, sys
path = sys.argv[1]
try:
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
except (OSError, ValueError):
    data = {}
for change in sys.argv[2:]:
    name, state = change.split("=")
    data.setdefault("sessions", {}).setdefault(name, {})["state"] = state
data["changes"] = data.get("changes", 0) + 1
with open(path + ".bench", "w", encoding="utf-8") as f:
    json.dump(data, f, indent=2)
os.replace(path + ".bench", path)
PY
}
set_sessions chat=active
"${keep_env[@]}" wine "$quarn" -j >"$session/keep.profile.json"
set_sessions chat=absent
"${keep_env[@]}" wine "$quarn" -k "$session/keep.profile.json" >"$session/keep.out" 2>&1 &
keep_pid=$!
(
  level=0
  while kill -0 "$keep_pid" 2>/dev/null; do
    # The chat opens; then it closes as the radio stream opens, so that the keeper lists the
    # sessions without it (a closing tells nothing); then the radio closes too. Each state
    # stays for longer than the lab's look at the state file takes to come.
    set_sessions chat=active
    sleep 0.4
    set_sessions chat=absent radio=active
    sleep 0.4
    set_sessions radio=absent
    level=$(((level + 7) % 101))
    "${keep_env[@]}" wine "$quarn" "@player=$level" >/dev/null 2>&1 || true
  done
) &
keep_changer=$!
started=$SECONDS
for mark in "${keep_marks[@]}"; do
  while [ $((SECONDS - started)) -lt "$mark" ]; do
    sleep 1
  done
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$keep_pid/status" 2>/dev/null || echo "?")
  opened=$(grep -c "Chat App" "$session/keep.out" || true)
  echo "  after ${mark} s: ${rss} KiB resident, the chat's session set ${opened} times"
done
kill "$keep_changer" 2>/dev/null || true
wait "$keep_changer" 2>/dev/null || true
kill "$keep_pid" 2>/dev/null || true

echo "A keeper over the null sinks with nothing happening (CPU time over ${keep_idle} s):"
wine "$quarn" -j >"$session/null.profile.json"
wine "$quarn" -k "$session/null.profile.json" >"$session/null_keep.out" 2>&1 &
idle_pid=$!
# Its first restore is over once its lines are there.
idle_ticks "$idle_pid" "$session/null_keep.out"
kill "$idle_pid" 2>/dev/null || true

echo
echo "A holder (-l) of the lab's microphone at 80 %: another program sets it to 20 % ${hold_rounds}"
echo "times, ${hold_pause_ms} ms apart (fewer than ten put-backs in ten seconds), and hears it back:"
hold_state=$session/hold.state.json
hold_env=(env "WINEPREFIX=$lab_prefix" "QUARN_LAB_SETUP=$repo/tests/lab/setups/hold.json"
  "QUARN_LAB_STATE=$hold_state" "QUARN_LAB_LEDGER=$session/hold.ledger")
printf '%s\n' '{"devices": [{"name": "Microphone", "flow": "recording", "master": {"volume": 80}}]}' \
  >"$session/hold.profile.json"
"${hold_env[@]}" wine "$quarn" -l "$session/hold.profile.json" >"$session/hold.out" 2>&1 &
hold_pid=$!
after_first_lines "$session/hold.out"
"${hold_env[@]}" wine "$build/bench/bench_hold_latency.exe" \
  "{0.0.1.00000000}.{6c616208-0000-4000-8000-000000000001}" 0.2 "$hold_rounds" "$hold_pause_ms" |
  tr -d '\r' | sed -n 's/^median/  median/p'
put_backs=$(grep -c "Control: Microphone (Lab) : Volume =  80" "$session/hold.out" || true)
echo "  status lines: ${put_backs} (the first restore's and one for each round)"
echo "The same holder while nothing changes (CPU time over ${keep_idle} s; the lab's own thread"
echo "in its process looks at the state file every 250 ms):"
idle_ticks "$hold_pid" "$session/hold.out"
kill "$hold_pid" 2>/dev/null || true
echo "A holder over the null sinks with nothing happening (CPU time over ${keep_idle} s):"
wine "$quarn" -l "$session/null.profile.json" >"$session/null_hold.out" 2>&1 &
idle_pid=$!
idle_ticks "$idle_pid" "$session/null_hold.out"
kill "$idle_pid" 2>/dev/null || true
