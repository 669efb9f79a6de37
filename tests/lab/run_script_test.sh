#!/usr/bin/env bash
# run_script_test.sh BUILD_DIR: scripts/run.sh as the README shows it, on a built tree: against
# the lab by default, with state that lasts between runs, the README's common tasks as written,
# and against Wine's own endpoints with --wine-audio. The lab's prefix, state and ledger are the test's own; the test fails when a
# process of it is left.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 1 ] || usage "BUILD_DIR"
QUARN_BUILD_DIR=$(realpath -m "$1")
export QUARN_BUILD_DIR
# Prefixes of the test's own, whose Wine servers go with the test: a run against Wine's own
# endpoints rewrites its prefix's endpoint ids, which the end-to-end suite reads in its own.
export QUARN_LAB_PREFIX=$QUARN_BUILD_DIR/wineprefix-run-script
export QUARN_WINE_PREFIX=$QUARN_BUILD_DIR/wineprefix-run-script-wine
exec 8>"$QUARN_LAB_PREFIX.run-lock"
flock 8
work=$(mktemp -d "$QUARN_BUILD_DIR/run-script.XXXXXX")
stop_at_end --wine "$QUARN_LAB_PREFIX"
stop_at_end --wine "$QUARN_WINE_PREFIX"
stop_at_end --remove "$work"
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  local status=$?
  # A watch that a failed check left running goes first, so that nothing starts it again.
  [ -z "${watch:-}" ] || kill -TERM -- -"$watch" 2>/dev/null || true
  finish "$status"
}
on_exit cleanup
start_watchdog
export QUARN_LAB_STATE=$work/desktop.state.json QUARN_LAB_LEDGER=$work/desktop.ledger
unset QUARN_LAB_SETUP

# run ARGS...: the output of scripts/run.sh ARGS, with the variables of run_env, which must end
# with 0; its standard error goes into the message when it does not. A run that ends with 1 and
# says nothing is a start that Wine refused (on a loaded machine the new process's shared user
# data cannot always be mapped): nothing ran, and it is made again, up to three times.
run_env=()
run() {
  local status
  for _ in 1 2 3; do
    status=0
    env "${run_env[@]}" bash "$repo/scripts/run.sh" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
    [ "$status" -ne 1 ] || [ -s "$work/stdout" ] || [ -s "$work/stderr" ] || continue
    break
  done
  [ "$status" -eq 0 ] || fail "run.sh $* ended with $status: $(cat "$work/stderr")"
  tr -d '\r' <"$work/stdout"
}

first=$(run m50)
[ "$first" = $'Device: Speakers (Lab)\nControl: Speakers (Lab) : Volume =  50' ] ||
  fail "m50 gave: $first $(cat "$work/stderr")"
second=$(run m+5)
[ "$second" = $'Device: Speakers (Lab)\nControl: Speakers (Lab) : Volume =  55' ] ||
  fail "m+5 after m50 gave: $second"
run -d | grep -qx '    \[4\] Mic In (ch=2)' || fail "-d shows no numbered controls"
grep -c '^outstanding references: 0$' "$QUARN_LAB_LEDGER" | grep -qx 3 ||
  fail "ledger: $(cat "$QUARN_LAB_LEDGER")"
# The README's common tasks: every quarn command in the code blocks of that section, as written,
# once each in the README's order, against the lab with states and ledgers of their own.
desktop=(QUARN_LAB_STATE="$work/tasks-desktop.state.json" QUARN_LAB_LEDGER="$work/tasks-desktop.ledger")
sessions=(QUARN_LAB_SETUP="$repo/tests/lab/setups/sessions.json" QUARN_LAB_PROCESSES='player=0;paint=0;chat=0'
  QUARN_LAB_STATE="$work/tasks-sessions.state.json" QUARN_LAB_LEDGER="$work/tasks-sessions.ledger")

# task_check COMMAND: the lab setup of a README command and a line its output must hold, or
# "report" or "watch" for the checks of those names. What a command prints follows from the
# commands before it.
# shellcheck disable=SC2016 # $NAME is quarn's device selector, not the shell's
task_check() {
  case $1 in
  'm!') echo 'desktop|Control: Speakers (Lab) : Volume =  80 [Mute]' ;;
  'm+5') echo 'desktop|Control: Speakers (Lab) : Volume =  85 [Mute]' ;;
  'm-5') echo 'desktop|Control: Speakers (Lab) : Volume =  80 [Mute]' ;;
  'm40') echo 'desktop|Control: Speakers (Lab) : Volume =  40 [Mute]' ;;
  '$Headphones m25') echo 'desktop|Control: Headphones (Lab) : Volume =  25' ;;
  '@player=30') echo 'sessions|Control: Player : Volume =  30' ;;
  '@player=-') echo 'sessions|Control: Player : Volume =  30 [Mute]' ;;
  '$Headphones *') echo 'desktop|Default: Headphones (Lab)' ;;
  '$Speakers * m40') echo 'desktop|Default: Speakers (Lab)' ;;
  '-j') echo 'desktop|report' ;;
  '-r desk.json') echo 'desktop|profile' ;;
  '-w') echo 'desktop|watch' ;;
  *) return 1 ;;
  esac
}

# report_check: the report holds what the README's PowerShell lines read: every device's name,
# flow, master volume and mute, and one playback device that is the console default.
report_check() {
  run -j >"$work/report.json"
  python3 - "$work/report.json" <<'PY' || fail "the report lacks what the README reads: $(cat "$work/report.json")"
import json, sys

devices = json.load(open(sys.argv[1], encoding="utf-8"))["devices"]
assert devices
for device in devices:
    assert isinstance(device["name"], str) and device["flow"] in ("playback", "recording"), device
    master = device["master"]
    assert master is None or (type(master["volume"]) is int and type(master["mute"]) is bool), device
console = [d for d in devices if d["flow"] == "playback" and "console" in d["default"]]
assert [d["name"] for d in console] == ["Speakers (Lab)"], console
assert console[0]["master"]["volume"] == 40, console
PY
}

# profile_check: the report saved as the README saves it, a change, and the restore from the
# file in the folder where the report went; the speakers are back as they were saved. Three
# runs where the task counts one.
profile_check() {
  (cd "$work" && run -j >desk.json)
  run m10 >/dev/null
  got=$(cd "$work" && run -r desk.json)
  grep -qxF 'Control: Speakers (Lab) : Volume =  40 [Mute]' <<<"$got" ||
    fail "-r desk.json after m10 gave: $got"
  runs_desktop=$((runs_desktop + 2))
}

# watch_check: the watch writes the state it starts from, then the change that another process
# makes, into its log; it is ended as Ctrl+C would, by a signal to its process group.
watch_check() {
  local log=$work/watch.log i watch
  env "${run_env[@]}" setsid bash "$repo/scripts/run.sh" -w >"$log" 2>"$work/watch.stderr" &
  watch=$!
  for ((i = 0; i < 600; i++)); do
    grep -q '^Control: Mic In : Volume = ' "$log" && break
    sleep 0.1
  done
  grep -q '^Control: Speakers (Lab) : Volume =  40 \[Mute\]'$'\r''$' "$log" ||
    fail "-w started without the state of the speakers: $(cat "$log" "$work/watch.stderr")"
  run m33 >/dev/null
  for ((i = 0; i < 600; i++)); do
    grep -q '^Control: Speakers (Lab) : Volume =  33 \[Mute\]'$'\r''$' "$log" && break
    sleep 0.1
  done
  kill -TERM -- -"$watch" 2>/dev/null || true
  wait "$watch" || true
  grep -q '^Control: Speakers (Lab) : Volume =  33 \[Mute\]'$'\r''$' "$log" ||
    fail "-w logged no change to 33: $(cat "$log")"
}

# The commands of the section, each as one line of tab-separated arguments, read as cmd and
# PowerShell pass them to the program: up to a pipe or a redirection, quotes taken away.
tasks=$(python3 - "$repo/README.md" <<'PY'
import re, shlex, sys

text = open(sys.argv[1], encoding="utf-8").read()
start = text.index("\n## Common tasks\n")
section = text[start : text.index("\n## ", start + 1)]
commands = []
for block in re.findall(r"^```[a-z]*\n(.*?)^```$", section, re.S | re.M):
    for line in block.splitlines():
        found = re.search(r'(?:^|[\s"(\\])quarn(?:\.exe)?"?\s+(.*)', line)
        if found:
            command = "\t".join(shlex.split(re.split(r"\s[|>]", found.group(1))[0]))
            if command not in commands:
                commands.append(command)
print("\n".join(commands))
PY
)
[ -n "$tasks" ] || fail "the README's common tasks hold no quarn command"
runs_desktop=0 runs_sessions=0
while IFS=$'\t' read -r -a task; do
  check=$(task_check "${task[*]}") || fail "a README task that this test does not check: quarn ${task[*]}"
  setup=${check%%|*} want=${check#*|}
  if [ "$setup" = sessions ]; then run_env=("${sessions[@]}"); else run_env=("${desktop[@]}"); fi
  case $want in
  report) report_check ;;
  profile) profile_check ;;
  watch) watch_check ;;
  *)
    got=$(run "${task[@]}")
    grep -qxF -- "$want" <<<"$got" || fail "README task quarn ${task[*]} gave: $got"
    ;;
  esac
  # The watch, ended by a signal, writes no ledger; the change made under it does.
  if [ "$setup" = sessions ]; then runs_sessions=$((runs_sessions + 1)); else runs_desktop=$((runs_desktop + 1)); fi
done <<<"$tasks"
run_env=()
# shellcheck disable=SC2016 # $NAME is quarn's device selector, not the shell's
for want in m! m+5 m-5 m40 '$Headphones m25' @player=30 @player=- '$Headphones *' '$Speakers * m40' -j '-r desk.json' -w; do
  grep -qxF -- "$want" <<<"${tasks//$'\t'/ }" || fail "the README's common tasks lack quarn $want"
done
for ledger in desktop:$runs_desktop sessions:$runs_sessions; do
  file=$work/tasks-${ledger%%:*}.ledger
  if [ "$(grep -c '^outstanding references: 0$' "$file")" != "${ledger#*:}" ] ||
    grep -q '^outstanding references: [1-9]' "$file"; then
    fail "ledger of the tasks: $(cat "$file")"
  fi
done

# Quiet and complete: with nothing to build, run.sh writes nothing but quarn's output, and an
# error message is in its file when run.sh returns.
run_env=()
run m40 >/dev/null
[ ! -s "$work/stderr" ] || fail "m40 with nothing to build wrote to standard error: $(cat "$work/stderr")"
for round in 1 2 3 4 5; do
  status=0
  bash "$repo/scripts/run.sh" -r "$work/missing.json" >/dev/null 2>"$work/stderr" || status=$?
  { [ "$status" -ne 0 ] && grep -qF "$work/missing.json" "$work/stderr"; } ||
    fail "-r of a missing file, round $round, ended with $status and said: $(cat "$work/stderr")"
done

# Side by side in one checkout: each run ends with 0 and its own output, and none builds.
for i in 1 2 3; do
  bash "$repo/scripts/run.sh" m50 >"$work/side$i.out" 2>"$work/side$i.err" &
  side[i]=$!
done
for i in 1 2 3; do
  wait "${side[i]}" || fail "run.sh m50 beside two others ended with $?: $(cat "$work/side$i.err")"
  { [ "$(tr -d '\r' <"$work/side$i.out")" = $'Device: Speakers (Lab)\nControl: Speakers (Lab) : Volume =  50' ] &&
    [ ! -s "$work/side$i.err" ]; } || fail "run.sh m50 beside two others gave: $(cat "$work/side$i.out" "$work/side$i.err")"
done

# The sessions setup with live programs: the README's lines as written, and the programs gone
# with the run.
run_env=(QUARN_LAB_STATE="$work/programs.state.json" QUARN_LAB_LEDGER="$work/programs.ledger")
got=$(run --sessions @player=30)
grep -qxF 'Control: player.exe : Volume =  30' <<<"$got" || fail "--sessions @player=30 gave: $got"
got=$(run --sessions -a)
{ grep -qxF '    [0] System Sounds : Volume =  50' <<<"$got" &&
  grep -qx '    \[[1-9][0-9]*\] player.exe : Volume =  30' <<<"$got"; } ||
  fail "--sessions -a gave: $got"
# shellcheck disable=SC2016 # $NAME is quarn's device selector, not the shell's
got=$(run --sessions '$Headphones' '@player=*')
grep -qxF 'Default for player.exe: Headphones (Lab)' <<<"$got" || fail "--sessions \$Headphones @player=* gave: $got"
if [ "$(grep -c '^outstanding references: 0$' "$work/programs.ledger")" != 3 ]; then
  fail "ledger of the runs with programs: $(cat "$work/programs.ledger")"
fi
"$repo/scripts/leftover_processes.sh" --except watchdog "$QUARN_BUILD_DIR/lab/programs." ||
  fail "the idle programs outlived run.sh --sessions"
run_env=()

# A watch in a prefix made a lab prefix afresh holds up no other run: neither lab_prefix.sh nor
# run.sh m50 waits for it (the first Wine server of the prefix, started under lab_prefix.sh's
# lock, must not keep that lock). The test's own prefix, its server stopped and its marker gone,
# is made afresh by the watch's run.sh. The bounds catch a wait for ever.
WINEPREFIX=$QUARN_LAB_PREFIX wineserver -k 2>/dev/null || true
WINEPREFIX=$QUARN_LAB_PREFIX wineserver -w 2>/dev/null || true
rm -f "$QUARN_LAB_PREFIX/.quarn-lab"
setsid bash "$repo/scripts/run.sh" -w >"$work/fresh-watch.log" 2>&1 &
watch=$!
for ((i = 0; i < 1200; i++)); do
  grep -q '^Control: Mic In : Volume = ' "$work/fresh-watch.log" && break
  sleep 0.1
done
grep -q '^Control: Mic In : Volume = ' "$work/fresh-watch.log" ||
  fail "-w in a fresh lab prefix did not start: $(cat "$work/fresh-watch.log")"
timeout 20 bash "$repo/tests/lab/lab_prefix.sh" "$QUARN_LAB_PREFIX" "$QUARN_BUILD_DIR/tests/lab/quarn_lab.dll" ||
  fail "lab_prefix.sh waited on a watch in a fresh lab prefix (status $?)"
status=0
got=$(timeout 20 bash "$repo/scripts/run.sh" m50 2>"$work/stderr") || status=$?
kill -TERM -- -"$watch" 2>/dev/null || true
wait "$watch" || true
watch=
{ [ "$status" -eq 0 ] && grep -qxF 'Control: Speakers (Lab) : Volume =  50' <<<"${got//$'\r'/}"; } ||
  fail "run.sh m50 beside a watch in a fresh lab prefix ended with $status: $got $(cat "$work/stderr")"

wine=$(run --wine-audio -d)
echo "$wine" | grep -qx 'PulseAudio' || fail "--wine-audio -d shows no Wine endpoint: $wine"
echo "$wine" | grep -q 'Lab' && fail "--wine-audio -d shows the lab: $wine"
echo "run_script_test: passed"
