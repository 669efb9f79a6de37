#!/usr/bin/env bash
# run_script_test.sh BUILD_DIR: scripts/run.sh as the README shows it, on a built tree: against
# the lab by default, with state that lasts between runs, and against Wine's own endpoints with
# --wine-audio; and the README's common tasks as cmd, PowerShell and a shortcut hand them over.
# The lab's prefix, state and ledger are the test's own; the test fails when a process of it is
# left.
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
# The README's common tasks: every line of that section's code blocks that starts quarn, once
# each in the README's order, as its shell hands it over to the program installed where the
# README puts it: a cmd line (```bat) from a .bat file through cmd /c, a shortcut's target
# (```text) through exact_line.exe --shortcut, a PowerShell line (```powershell) as the command
# line that PowerShell 7.3 builds for it (see ps_command_line below) through exact_line.exe.
# The cmd lines and the shortcuts run against states of their own, the PowerShell lines against
# others, each from the setup's start, with a ledger for each.
exact_line=$QUARN_BUILD_DIR/tests/lab/exact_line.exe
need_files "$exact_line"
# windows_env NAME: the value of the variable NAME in the lab's prefix.
windows_env() { "$wine_run" "$QUARN_LAB_PREFIX" cmd /c "echo %$1%" | tr -d '\r'; }
# unix_path PATH: the Unix path of the Windows PATH in the lab's prefix.
unix_path() { in_locale C.UTF-8 "$wine_run" "$QUARN_LAB_PREFIX" winepath -u "$1" | tr -d '\r'; }
install=$(windows_env LOCALAPPDATA)\\Programs\\quarn
mkdir -p "$(unix_path "$install")"
cp "$QUARN_BUILD_DIR/quarn.exe" "$QUARN_BUILD_DIR/quarnw.exe" "$(unix_path "$install")/"
cmd_log=$(unix_path "$(windows_env USERPROFILE)\\quarn.log")
rm -f "$cmd_log"

# task_table['SHELL|LINE']: what the README line LINE for SHELL (cmd, shortcut, ps) must do, as
# SETUP|CHECK|WANT. SETUP is the lab setup; CHECK one of: "line", a line that the output holds;
# "state", the speakers' volume and mute in the state file afterwards (a shortcut has no
# output); "saved", a report written to the file WANT names; "profile", WANT among the
# restore's lines after an m10 that it undoes; "report", the report the README's PowerShell
# lines read; "watch", the watch's start line for the speakers, and the same at 33 after another
# process sets m33; "default", the playback device (Speakers, Headphones) that the state file
# then keeps as the console default; "nofront", 40006 and the state file as it was, as this
# test has no display and so no window in front. What a line does follows from the lines of its
# shell before it.
# shellcheck disable=SC2016 # $NAME is quarn's device selector, not the shell's
declare -A task_table=(
  ['shortcut|"%LOCALAPPDATA%\Programs\quarn\quarnw.exe" m!']='desktop|state|80 [Mute]'
  ['shortcut|"%LOCALAPPDATA%\Programs\quarn\quarnw.exe" m+5']='desktop|state|85 [Mute]'
  ['shortcut|"%LOCALAPPDATA%\Programs\quarn\quarnw.exe" m-5']='desktop|state|80 [Mute]'
  ['shortcut|"%LOCALAPPDATA%\Programs\quarn\quarnw.exe" $__NextOut__ *']='desktop|default|Headphones'
  ['shortcut|"%LOCALAPPDATA%\Programs\quarn\quarnw.exe" $"__NextOut__:Speakers|Headphones" *']='desktop|default|Speakers'
  ['cmd|quarn $__NextOut__ *']='desktop|line|Default: Headphones (Lab)'
  ["ps|quarn '\$__NextOut__' *"]='desktop|line|Default: Headphones (Lab)'
  ['cmd|quarn $"__NextOut__:Speakers|Headphones" *']='desktop|line|Default: Speakers (Lab)'
  ["ps|quarn '\$__NextOut__:Speakers|Headphones' *"]='desktop|line|Default: Speakers (Lab)'
  ['shortcut|"%LOCALAPPDATA%\Programs\quarn\quarnw.exe" @__Focus__=-10']='desktop|nofront|'
  ['shortcut|"%LOCALAPPDATA%\Programs\quarn\quarnw.exe" @__Focus__=!']='desktop|nofront|'
  ["ps|Start-Sleep 3; quarnw '@__Focus__=-10'"]='desktop|nofront|'
  ['cmd|quarn m40']='desktop|line|Control: Speakers (Lab) : Volume =  40 [Mute]'
  ['ps|quarn m40']='desktop|line|Control: Speakers (Lab) : Volume =  40'
  ['cmd|quarn $Headphones m25']='desktop|line|Control: Headphones (Lab) : Volume =  25'
  ["ps|quarn '\$Headphones' m25"]='desktop|line|Control: Headphones (Lab) : Volume =  25'
  ['cmd|quarn $"Digital Output" m25']='desktop|line|Control: Digital Output (Lab) : Volume =  25'
  ["ps|quarn '\$\"Digital Output\"' m25"]='desktop|line|Control: Digital Output (Lab) : Volume =  25'
  ['cmd|quarn #"Line In"=40']='desktop|line|Control: Line In : Volume =  42 [Mute]'
  ["ps|quarn '#\"Line In\"=40'"]='desktop|line|Control: Line In : Volume =  42 [Mute]'
  ['cmd|quarn @player=30']='sessions|line|Control: Player : Volume =  30'
  ["ps|quarn '@player=30'"]='sessions|line|Control: Player : Volume =  30'
  ['cmd|quarn @player=-']='sessions|line|Control: Player : Volume =  30 [Mute]'
  ["ps|quarn '@player=-'"]='sessions|line|Control: Player : Volume =  30 [Mute]'
  ['cmd|quarn $Headphones *']='desktop|line|Default: Headphones (Lab)'
  ["ps|quarn '\$Headphones' *"]='desktop|line|Default: Headphones (Lab)'
  ['cmd|quarn $Speakers * m40']='desktop|line|Default: Speakers (Lab)'
  ["ps|quarn '\$Speakers' * m40"]='desktop|line|Default: Speakers (Lab)'
  ['ps|$state = quarn -j | ConvertFrom-Json']='desktop|report|'
  ['cmd|quarn -j > desk.json']='desktop|saved|desk.json'
  ['ps|quarn -j > desk.json']='desktop|saved|desk.json'
  ['cmd|quarn -r desk.json']='desktop|profile|Control: Speakers (Lab) : Volume =  40 [Mute]'
  ['ps|quarn -r desk.json']='desktop|profile|Control: Speakers (Lab) : Volume =  40'
  ['cmd|quarn -w >> "%USERPROFILE%\quarn.log"']='desktop|watch|Control: Speakers (Lab) : Volume =  40 [Mute]'
  ["ps|quarn -w | ForEach-Object { '{0:yyyy-MM-dd HH:mm:ss} {1}' -f (Get-Date), \$_ } | Add-Content \"\$env:USERPROFILE\\quarn.log\""]='desktop|watch|Control: Speakers (Lab) : Volume =  40'
)

# The README's lines, one a line: SHELL, the README's line, the command line to start and, for
# PowerShell, the file its standard output is redirected to, tab-separated.
tasks=$(python3 - "$repo/README.md" "$install" <<'PY'
import re, sys

text = open(sys.argv[1], encoding="utf-8").read()
install = sys.argv[2]
start = text.index("\n## Common tasks\n")
section = text[start : text.index("\n## ", start + 1)]
shells = {"bat": "cmd", "text": "shortcut", "powershell": "ps"}
starts_quarn = re.compile(r'(?:^|[\s"(=\\])quarnw?(?:\.exe)?"?(?:\s|$)')


def refuse(line, why):
    sys.exit(f"run_script_test: the README's PowerShell line {line!r}: {why}")


def ps_arguments(line):
    """The native command of a PowerShell line (the word quarn to a pipe, a ';' or a
    redirection) as PowerShell's argument mode reads it: its name, its arguments and the file
    that '>' names. Only bare words and whole single- or double-quoted words without variables
    are taken; anything else (a variable, @ or # that begins a word, --%, a backtick) is
    refused rather than guessed at."""
    found = re.search(r"(?:^|[=(;|]\s*)(quarnw?)(?=\s|$)", line)
    if not found:
        refuse(line, "no quarn command")
    rest, words, redirect, i = line[found.end() :], [], "", 0
    while i < len(rest):
        c = rest[i]
        if c in " \t":
            i += 1
            continue
        if c in "|;)":
            break
        if c == ">":
            target = rest[i + 1 :].strip()
            if not re.fullmatch(r"[\w.-]+", target):
                refuse(line, "a redirection to other than a plain file name")
            redirect = target
            break
        if c == "'":
            end = i + 1
            word = ""
            while True:
                close = rest.find("'", end)
                if close < 0:
                    refuse(line, "an unclosed quote")
                word += rest[end:close]
                if rest.startswith("''", close):
                    word, end = word + "'", close + 2
                    continue
                i = close + 1
                break
        elif c == '"':
            close = rest.find('"', i + 1)
            word = rest[i + 1 : close]
            if close < 0 or "$" in word or "`" in word:
                refuse(line, "a double-quoted word that expands")
            i = close + 1
        else:
            word = re.match(r"[^\s'\"`,;(){}|&<>]+", rest[i:]).group(0)
            if word[0] in "@#" or "$" in word or word == "--%":
                refuse(line, f"the word {word!r} means more to PowerShell")
            i += len(word)
        if i < len(rest) and rest[i] not in " \t|;)>":
            refuse(line, "a word of several parts")
        words.append(word)
    return found.group(1), words, redirect


def ps_quote(word):
    # As ProcessStartInfo.ArgumentList joins it: as it is unless it is empty or holds white
    # space or a quote; else in quotes, a quote as \", the backslashes before a quote or the end
    # doubled.
    if word and not re.search(r'[\s"]', word):
        return word
    out, slashes = '"', 0
    for c in word:
        if c == "\\":
            slashes += 1
            continue
        out += "\\" * (slashes * 2 + 1 if c == '"' else slashes) + c
        slashes = 0
    return out + "\\" * (slashes * 2) + '"'


rows = []
for fence, block in re.findall(r"^```([a-z]*)\n(.*?)^```$", section, re.S | re.M):
    for line in block.splitlines():
        if fence not in shells or not starts_quarn.search(line):
            continue
        shell, exact, redirect = shells[fence], line, ""
        if shell == "ps":
            program, words, redirect = ps_arguments(line)
            # PowerShell finds the program on the PATH and starts it by its full path in quotes.
            exact = " ".join([f'"{install}\\{program}.exe"'] + [ps_quote(word) for word in words])
        row = "\t".join([shell, line, exact, redirect])
        if row not in rows:
            rows.append(row)
print("\n".join(rows))
PY
)
[ -n "$tasks" ] || fail "the README's common tasks hold no quarn command"

# line_command SHELL LINE: the command that starts LINE as SHELL hands it over (cmd: the
# README's line in a .bat, through cmd /c; shortcut and ps: the exact command line), to run in
# the chain's folder, in command and folder.
line_command() {
  local shell=$1 line=$2
  folder=$work/${shell/shortcut/cmd}
  mkdir -p "$folder"
  if [ "$shell" = cmd ]; then
    printf '@echo off\r\nset "PATH=%s;%%PATH%%"\r\n%s\r\n' "$install" "$line" >"$folder/task.bat"
    command=(env "${run_env[@]}" "$wine_run" "$QUARN_LAB_PREFIX" cmd /c task.bat)
  else
    printf '%s' "$line" >"$folder/line.txt"
    local how=()
    [ "$shell" = ps ] || how=(--shortcut)
    command=(env "${run_env[@]}" "$wine_run" "$QUARN_LAB_PREFIX" "$exact_line" "${how[@]}" line.txt)
  fi
}

# run_line SHELL LINE OUTPUT: LINE run as line_command starts it, with the lab variables of
# run_env, its output into OUTPUT, its exit code in line_status; counted for the ledger.
run_line() {
  line_command "$1" "$2"
  line_status=0
  (cd "$folder" && "${command[@]}") >"$3" 2>"$work/stderr" || line_status=$?
  runs[$chain-$setup]=$((${runs[$chain-$setup]:-0} + 1))
}

# speakers: the speakers' volume and mute as the chain's state file keeps them, as a status line
# shows them ("80 [Mute]").
speakers() {
  python3 - "$work/tasks-$chain-$setup.state.json" <<'PY'
import json, sys

device = json.load(open(sys.argv[1]))["devices"]["{0.0.0.00000000}.{6c616201-0000-4000-8000-000000000001}"]
print(f"{round(device['level'] * 100)}{' [Mute]' if device['mute'] else ''}")
PY
}

# console_default: the playback device that the chain's state file keeps as the console
# default, by the first word of its name.
console_default() {
  python3 - "$work/tasks-$chain-$setup.state.json" <<'PY'
import json, sys

names = {"{0.0.0.00000000}.{6c616201-0000-4000-8000-00000000000%d}" % n: name
         for n, name in ((1, "Speakers"), (2, "Headphones"), (3, "Digital"))}
print(names.get(json.load(open(sys.argv[1]))["defaults"]["render.console"], "another"))
PY
}

# report_check FILE: the report holds what the README's PowerShell lines read: every device's
# name, flow, master volume and mute, and one playback device that is the console default, at 40.
report_check() {
  python3 - "$1" <<'PY' || fail "the report lacks what the README reads: $(cat "$1")"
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

# watch_check LINE START: the watch of LINE writes START, then the change that another process
# makes, into its log; it is ended as Ctrl+C would, by a signal to its process group. The watch,
# ended so, writes no ledger; the change does.
watch_check() {
  local line=$1 start=$2 log=$work/watch.out i watch
  local changed=${start/= 40/= 33}
  [ "$chain" = cmd ] && log=$cmd_log
  line_command "$chain" "$line"
  (cd "$folder" && exec setsid "${command[@]}") >"$work/watch.out" 2>"$work/watch.stderr" &
  watch=$!
  for ((i = 0; i < 600; i++)); do
    grep -q '^Control: Mic In : Volume = ' "$log" 2>/dev/null && break
    sleep 0.1
  done
  grep -qxF "$start"$'\r' "$log" ||
    fail "$chain: $line started without $start: $(cat "$log" "$work/watch.stderr")"
  run_line "$chain" "${change_line[$chain]/ m40/ m33}" /dev/null
  for ((i = 0; i < 600; i++)); do
    grep -qxF "$changed"$'\r' "$log" && break
    sleep 0.1
  done
  kill -TERM -- -"$watch" 2>/dev/null || true
  wait "$watch" || true
  grep -qxF "$changed"$'\r' "$log" || fail "$chain: $line logged no change to 33: $(cat "$log")"
}

# The chain of each shell, with states and ledgers of its own for each setup, and the runs that
# each ledger counts.
declare -A runs=()
chain_env() { # CHAIN SETUP
  local setup_file=$repo/tests/lab/setups/desktop.json extra=()
  if [ "$2" = sessions ]; then
    setup_file=$repo/tests/lab/setups/sessions.json
    extra=(QUARN_LAB_PROCESSES='player=0;paint=0;chat=0')
  fi
  run_env=(QUARN_LAB_SETUP="$setup_file" "${extra[@]}"
    QUARN_LAB_STATE="$work/tasks-$1-$2.state.json" QUARN_LAB_LEDGER="$work/tasks-$1-$2.ledger")
}
# A change that a check makes between two lines: m40 there, as each shell writes it.
declare -A change_line=(
  [cmd]='quarn m40'
  [ps]="\"$install\\quarn.exe\" m40"
)

declare -A seen=()
while IFS=$'\t' read -r shell line exact redirect; do
  key="$shell|$line"
  [ -n "${task_table[$key]+set}" ] || fail "a README task that this test does not check: $shell: $line"
  seen[$key]=1
  IFS='|' read -r setup check want <<<"${task_table[$key]}"
  chain=${shell/shortcut/cmd}
  chain_env "$chain" "$setup"
  case $check in
  watch)
    watch_check "$exact" "$want"
    continue
    ;;
  profile) run_line "$chain" "${change_line[$chain]/ m40/ m10}" /dev/null ;;
  esac
  output=$work/output
  [ -n "$redirect" ] && output=$work/$chain/$redirect
  before=$(cat "$work/tasks-$chain-$setup.state.json" 2>/dev/null || true)
  run_line "$shell" "$exact" "$output"
  if [ "$check" = nofront ]; then
    # 40006 as Linux sees it, its low 8 bits.
    [ "$line_status" -eq 70 ] || fail "$shell: $line ended with $line_status, not 40006"
    [ "$(cat "$work/tasks-$chain-$setup.state.json" 2>/dev/null || true)" = "$before" ] ||
      fail "$shell: $line changed the state with no window in front"
    continue
  fi
  [ "$line_status" -eq 0 ] || fail "$shell: $line ended with $line_status: $(cat "$output" "$work/stderr")"
  got=$(tr -d '\r' <"$output")
  case $check in
  line | profile) grep -qxF -- "$want" <<<"$got" || fail "$shell: $line gave: $got $(cat "$work/stderr")" ;;
  state)
    [ "$(speakers)" = "$want" ] || fail "$shell: $line left the speakers at $(speakers), not $want"
    tail -3 "$work/tasks-$chain-$setup.ledger" | grep -q '^process [0-9]* quarnw\.exe$' ||
      fail "$shell: $line did not run quarnw.exe: $(cat "$work/tasks-$chain-$setup.ledger")"
    ;;
  default)
    [ "$(console_default)" = "$want" ] ||
      fail "$shell: $line left $(console_default) the default, not $want"
    ;;
  report) report_check "$output" ;;
  saved) report_check "$work/$chain/$want" ;;
  esac
done <<<"$tasks"
for key in "${!task_table[@]}"; do
  [ -n "${seen[$key]+set}" ] || fail "the README's common tasks lack the line for ${key%%|*}: ${key#*|}"
done
for key in "${!runs[@]}"; do
  file=$work/tasks-$key.ledger
  if [ "$(grep -c '^outstanding references: 0$' "$file")" != "${runs[$key]}" ] ||
    grep -q '^outstanding references: [1-9]' "$file"; then
    fail "ledger of the tasks ($key, ${runs[$key]} runs): $(cat "$file")"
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
