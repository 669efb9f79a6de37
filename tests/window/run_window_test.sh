#!/usr/bin/env bash
# run_window_test.sh BUILD_DIR QUARN_EXE PROBE_EXE LAB_DLL
#
# Opens the information dialog of "quarn.exe -i" under Wine on a private Xvfb display, against
# the audio lab's desktop setup (so that the device pages show numbered controls), and checks it
# from outside: window_probe.exe reads its texts and list through the window system,
# screenshots give the colours, xdotool clicks and types as a person would. Four runs: dark
# and light in the default locale, dark under LC_ALL=ja_JP.UTF-8, and dark with a 30 pt message
# font (larger than the screen) and no audio service (the lab's enumerator cannot be created,
# through QUARN_LAB_FAULTS). The Wine prefix is the test's own (BUILD_DIR/wineprefix-window:
# registry settings, fonts, font links, the lab); the screenshots stay in BUILD_DIR/window-test.
# Exits non-zero on the first failed check.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib.sh"

[ $# -eq 4 ] || usage "BUILD_DIR QUARN_EXE PROBE_EXE LAB_DLL"
build_dir=$(realpath -m "$1")
quarn_exe=$2
probe_exe=$3
lab_dll=$4
prefix=$build_dir/wineprefix-window
artefacts=$build_dir/window-test
window_timeout_s=${QUARN_WINDOW_TIMEOUT:-90}

for tool in Xvfb xdotool import convert iconv; do
  command -v "$tool" >/dev/null || die "$tool is missing; scripts/setup.sh installs it"
done
for font in /usr/share/wine/fonts/tahoma.ttf /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc; do
  [ -f "$font" ] || die "$font is missing; scripts/setup.sh installs it"
done
need_japanese_locale
need_files "$quarn_exe" "$probe_exe" "$lab_dll"

mkdir -p "$build_dir"
# One run at a time per prefix: a second one would find the first one's dialog.
exec 8>"$prefix.run-lock"
flock 8

rm -rf "$artefacts"
mkdir -p "$artefacts"
export WINEPREFIX=$prefix
in_prefix() { in_locale C.UTF-8 "$wine_run" "$prefix" "$@"; }

# ---- Display, lab state and their clean-up. No process of this test may be left at the end:
# the display, Wine in the test's own prefix.
session=$(mktemp -d "${TMPDIR:-/tmp}/quarn-window.XXXXXX")
stop_at_end --wine "$prefix"
stop_at_end --remove "$session"
quarn_pid=
# shellcheck disable=SC2317 # called by the trap
cleanup() {
  local status=$?
  [ -z "$quarn_pid" ] || kill "$quarn_pid" 2>/dev/null || true
  finish "$status"
}
on_exit cleanup

start_display "$session"
echo "run_window_test: display $DISPLAY, prefix $prefix"

# The lab's desktop setup, from its own state: every run starts from the same levels.
export QUARN_LAB_SETUP=$repo/tests/lab/setups/desktop.json
export QUARN_LAB_STATE=$session/desktop.state.json
export QUARN_LAB_LEDGER=$session/desktop.ledger

# ---- The prefix: made on first use, then given what the dialog needs.
if [ ! -f "$prefix/.window-ready" ]; then
  in_prefix wineboot -i >/dev/null 2>&1 || true
  # Without a window manager Wine draws no caption and every EndDialog waits 2 s.
  in_prefix reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
  # Wine reads the packaged fonts only from the prefix's own font folder.
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
  # Uniscribe's fallbacks for Han and Kana; the font link goes in before each run.
  for script in 696e6168 616e616b; do
    in_prefix reg add 'HKCU\Software\Wine\Uniscribe\Fallback' /v "$script" /t REG_SZ \
      /d 'Noto Sans CJK JP' /f >/dev/null
  done
  touch "$prefix/.window-ready"
fi
bash "$repo/tests/lab/lab_prefix.sh" "$prefix" "$lab_dll"
# A dialog left by an interrupted run would be found in place of the new one.
wineserver -k 2>/dev/null || true

# ---- Helpers.
# The probe runs in the dialog's locale: a process that sets up its fonts in another code page
# than the last one makes Wine rewrite its font links, and the dialog would lose its own.
case_locale=C.UTF-8
probe() { in_locale "$case_locale" "$wine_run" "$prefix" "$probe_exe" "$@"; }

# The pixel at X,Y of a screenshot as RRGGBB.
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt: | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1
}

expect_pixel() { # NAME SHOT X Y RRGGBB
  local seen
  seen=$(pixel "$2" "$3" "$4")
  echo "run_window_test: $1 at $3,$4 is #$seen"
  [ "${seen^^}" = "${5^^}" ] || fail "$1 at $3,$4 of $(basename "$2") is #$seen, not #$5"
}

# Whether the first two glyphs of a line of text differ: missing glyphs all show as the same box.
# Glyphs are told apart by the blank columns between them.
expect_glyphs() { # NAME SHOT W H X Y
  local crop=$session/glyphs.png ink=$session/ink.png background segments first second
  convert "$2" -crop "$3x$4+$5+$6" +repage "$crop"
  background=$(pixel "$crop" 0 0)
  # Ink white, background black: the difference from a plane of the background colour.
  convert "$crop" \( +clone -fill "#$background" -colorize 100 \) -compose difference -composite \
    -colorspace gray -threshold 0 "$ink"
  segments=$(convert "$ink" -colorspace gray -scale "$3x1!" -depth 8 txt:- |
    sed -n 's/^\([0-9]*\),0: (\([0-9.]*\).*/\1 \2/p' |
    awk '$2 > 0 && start < 0 { start = $1 } $2 == 0 && start >= 0 { print start, $1 - start; start = -1 }
         BEGIN { start = -1 } END { if (start >= 0) print start, NR - start }')
  [ "$(echo "$segments" | grep -c .)" -ge 2 ] || fail "$1: fewer than two glyphs in $(basename "$2")"
  read -r first second <<<"$(echo "$segments" | head -n 2 | awk '{ printf "%sx%s+%s+0 ", $2, h, $1 }' h="$4")"
  convert "$ink" -crop "$first" +repage "$session/glyph1.png"
  convert "$ink" -crop "$second" +repage "$session/glyph2.png"
  if [ "$(identify -format '%wx%h' "$session/glyph1.png")" = "$(identify -format '%wx%h' "$session/glyph2.png")" ] &&
    [ "$(compare -metric AE "$session/glyph1.png" "$session/glyph2.png" null: 2>&1)" = 0 ]; then
    fail "$1 shows the same box for different characters in $(basename "$2")"
  fi
  echo "run_window_test: $1: glyphs $first and $second differ"
}

state_value() { sed -n "s/^$2=//p" "$1/state.txt"; }

# rect_part DIR KEY N: the Nth number (1: x, 2: y, 3: width, 4: height) of a rectangle.
rect_part() { state_value "$1" "$2" | cut -d, -f"$3"; }

# Waits for the dialog's process to end and checks its exit code.
expect_closed() { # HOW
  local status=0 i
  for i in $(seq $((window_timeout_s * 10))); do
    kill -0 "$quarn_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$quarn_pid" 2>/dev/null && fail "quarn.exe -i still runs after $1"
  wait "$quarn_pid" || status=$?
  quarn_pid=
  echo "run_window_test: closed by $1, exit code $status"
  [ "$status" -eq 0 ] || fail "exit code $status after $1"
}

# A LOGFONTW as hex for the registry: HEIGHT as 8 hex digits little-endian, FW_NORMAL,
# DEFAULT_CHARSET, the face name.
logfont_hex() { # HEIGHT FACE
  local face
  face=$(printf '%s' "$2" | iconv -f UTF-8 -t UTF-16LE | od -An -tx1 -v | tr -d ' \n')
  face=$face$(printf '%0*d' $((128 - ${#face})) 0)
  printf '%s%s%s%s%s%s' "$1" 000000000000000000000000 90010000 00000001 00000000 "$face"
}
metrics_key='HKCU\Control Panel\Desktop\WindowMetrics'

# Starts the dialog in a locale with a theme setting (the type and data of AppsUseLightTheme)
# and, when given, a message font (logfont_hex; otherwise Wine's own), and waits until it is
# filled and painted.
open_dialog() { # LOCALE TYPE DATA [MESSAGE_FONT]
  local wine_in_locale=("${clean_locale[@]}" LC_ALL="$1" "$wine_run" "$prefix")
  case_locale=$1
  # Wine's own processes (services, the desktop) start anew for each run, in its locale.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  "${wine_in_locale[@]}" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' \
    /v AppsUseLightTheme /t "$2" /d "$3" /f >/dev/null
  if [ -n "${4:-}" ]; then
    "${wine_in_locale[@]}" reg add "$metrics_key" /v MessageFont /t REG_BINARY /d "$4" /f >/dev/null
  else
    "${wine_in_locale[@]}" reg delete "$metrics_key" /v MessageFont /f >/dev/null 2>&1 || true
  fi
  # Japanese through the message font Tahoma, which has none: linked to Noto Sans CJK JP, else
  # the button and the page names show as boxes.
  "${wine_in_locale[@]}" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v Tahoma /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK JP' /f >/dev/null
  "${wine_in_locale[@]}" "$quarn_exe" -i \
    >"$session/quarn.out" 2>"$session/quarn.err" &
  quarn_pid=$!
  probe wait "$window_timeout_s" || fail "no Quarnel dialog within ${window_timeout_s} s"
  # The X window of this very process: it must exist, titled "Quarnel".
  xdotool search --sync --pid "$quarn_pid" --name '^Quarnel$' >"$session/xid" ||
    fail "no X window of pid $quarn_pid titled Quarnel"
  sleep 1 # painting
}

read_dialog() { # DIR
  mkdir -p "$1"
  probe read "Z:$1" || fail "the dialog could not be read"
}

# Screen positions from a read: the layout follows each run's message font.
take_geometry() { # DIR
  client_x=$(rect_part "$1" dialog_client 1)
  client_y=$(rect_part "$1" dialog_client 2)
  client_h=$(rect_part "$1" dialog_client 4)
  list_x=$(rect_part "$1" list_client 1)
  list_y=$(rect_part "$1" list_client 2)
  list_w=$(rect_part "$1" list_client 3)
  list_h=$(rect_part "$1" list_client 4)
  item_h=$(state_value "$1" item_height)
  button_x=$(rect_part "$1" button_window 1)
  button_y=$(rect_part "$1" button_window 2)
  button_w=$(rect_part "$1" button_window 3)
  button_h=$(rect_part "$1" button_window 4)
  # The dialog's own background beside the list, and the list below its items.
  dialog_point=("$((client_x + 3))" "$((client_y + client_h - 3))")
  list_point=("$((list_x + list_w / 2))" "$((list_y + list_h - 5))")
}

# Clicks the list item of INDEX (from 0) and reads the dialog into DIR until that item is
# selected.
click_item() { # INDEX NAME DIR
  xdotool mousemove "$((list_x + 10))" "$((list_y + item_h * $1 + item_h / 2))" click 1
  for _ in $(seq 50); do
    read_dialog "$3"
    [ "$(state_value "$3" selected)" = "$1" ] && return 0
    sleep 0.2
  done
  fail "the click did not select $2"
}

# What the console pages say, in UTF-8: -v, -d, -h under the default locale (code page 1252).
console_page() { in_prefix "$quarn_exe" "$1" 2>/dev/null | iconv -f CP1252 -t UTF-8; }
console_page -v >"$artefacts/console-v.txt"
console_page -d >"$artefacts/console-d.txt"
console_page -h >"$artefacts/console-h.txt"
# The desktop setup lists no sessions: -a ends with 40006 and its message.
console_page -a >"$artefacts/console-a.txt" || true
grep -q . "$artefacts/console-a.txt" || fail "-a printed nothing"
grep -q '^    \[0\] Speakers (ch=2)' "$artefacts/console-d.txt" ||
  fail "the device information page shows no numbered control of the lab's speakers"

# ---- 1. Dark, default locale: texts, colours, the help page by a click, Escape.
echo "run_window_test: dark, LC_ALL=C.UTF-8"
open_dialog C.UTF-8 REG_DWORD 0
dir=$artefacts/dark
read_dialog "$dir"
import -window root "$artefacts/dark.png"
[ "$(state_value "$dir" title)" = Quarnel ] || fail "title $(state_value "$dir" title)"
printf 'Device Info.\t1\nDevice Map\t2\nHelp\t0\nSessions\t3\n' | cmp -s - "$dir/items.txt" ||
  fail "list items: $(cat "$dir/items.txt")"
[ "$(state_value "$dir" selected)" = 0 ] || fail "selected item $(state_value "$dir" selected)"
# The template of the interface language: English here.
[ "$(state_value "$dir" button)" = '&Close' ] || fail "button $(state_value "$dir" button)"
cmp -s "$artefacts/console-v.txt" "$dir/version.txt" || fail "version text differs from -v"
# Wine may list the endpoints in another order in another process: the same frames will do.
frames() { awk -v RS='========================================\r?\n' 'length($0) { gsub(/\n/, "|"); print }' "$1" | sort; }
cmp -s <(frames "$artefacts/console-d.txt") <(frames "$dir/page.txt") ||
  fail "page text differs from -d"
grep -q '\[4\] Mic In (ch=2)' "$dir/page.txt" || fail "the dialog's page lacks the numbered controls"

# The open dialog holds nothing of the lab: another process gets in at once.
timeout 60 "${clean_locale[@]}" LC_ALL=C.UTF-8 "$wine_run" "$prefix" "$quarn_exe" 'm?' \
  >"$artefacts/while-open.txt" 2>/dev/null || fail "quarn m? did not end while the dialog was open"
grep -q '^Control: Speakers (Lab) : Volume =  80' "$artefacts/while-open.txt" ||
  fail "quarn m? while the dialog was open: $(cat "$artefacts/while-open.txt")"

take_geometry "$dir"
expect_pixel "dark dialog background" "$artefacts/dark.png" "${dialog_point[@]}" 202020
expect_pixel "dark list" "$artefacts/dark.png" "${list_point[@]}" 2D2D2D
# Inside the button's focus frame: "Close".
expect_glyphs "button text" "$artefacts/dark.png" $((button_w - 10)) $((button_h - 8)) \
  $((button_x + 5)) $((button_y + 4))

# A click on the third item, Help.
click_item 2 Help "$artefacts/help"
sleep 0.5
import -window root "$artefacts/help.png"
grep -q '%%' "$artefacts/help/page.txt" && fail "the help page shows %% for %"
# The console shows "※", which code page 1252 lacks, as "?"; the rest alike.
sed 's/※/?/g' "$artefacts/help/page.txt" | cmp -s "$artefacts/console-h.txt" - ||
  fail "the help page differs from -h"
expect_pixel "dark list after the click" "$artefacts/help.png" "${list_point[@]}" 2D2D2D

# A click on the fourth item, Sessions: the setup lists none, so the page says what -a prints.
click_item 3 Sessions "$artefacts/sessions"
cmp -s "$artefacts/console-a.txt" "$artefacts/sessions/page.txt" ||
  fail "the sessions page differs from -a"
xdotool key Escape
expect_closed Escape

# ---- 2. Light, default locale: the system's colours; closed with the button. The value is the
# binary 00000000: only a 32-bit number 0 means dark.
echo "run_window_test: light, LC_ALL=C.UTF-8"
light=$(probe colours | tr -d '\r')
light_dialog=$(echo "$light" | sed -n 's/.*dialog=\([0-9A-F]*\).*/\1/p')
light_list=$(echo "$light" | sed -n 's/.*list=\([0-9A-F]*\).*/\1/p')
open_dialog C.UTF-8 REG_BINARY 00000000
read_dialog "$artefacts/light"
take_geometry "$artefacts/light"
import -window root "$artefacts/light.png"
expect_pixel "light dialog background" "$artefacts/light.png" "${dialog_point[@]}" "$light_dialog"
expect_pixel "light list" "$artefacts/light.png" "${list_point[@]}" "$light_list"
xdotool mousemove "$((button_x + button_w / 2))" "$((button_y + button_h / 2))" click 1
expect_closed "the close button"

# ---- 3. Dark, Japanese: the page names follow the string table, and they render.
echo "run_window_test: dark, LC_ALL=ja_JP.UTF-8"
open_dialog ja_JP.UTF-8 REG_DWORD 0
dir=$artefacts/japanese
read_dialog "$dir"
take_geometry "$dir"
import -window root "$artefacts/japanese.png"
printf 'デバイス情報\t1\nデバイスマップ\t2\nヘルプ\t0\nセッション\t3\n' | cmp -s - "$dir/items.txt" ||
  fail "Japanese list items: $(cat "$dir/items.txt")"
[ "$(state_value "$dir" button)" = '閉じる(&C)' ] || fail "button $(state_value "$dir" button)"
# The first item is selected and framed; the other three are plain text on the list.
for i in 1 2 3; do
  expect_glyphs "page name $i" "$artefacts/japanese.png" $((list_w - 4)) "$((item_h - 2))" \
    $((list_x + 2)) $((list_y + item_h * i + 1))
done
expect_glyphs "button text" "$artefacts/japanese.png" $((button_w - 10)) $((button_h - 8)) \
  $((button_x + 5)) $((button_y + 4))
expect_pixel "dark list" "$artefacts/japanese.png" "${list_point[@]}" 2D2D2D
xdotool key Escape
expect_closed Escape

# ---- 4. A 30 pt message font (40 pixels at 96 DPI) and no audio service: at this font the
# dialog is larger than the 1280x800 screen; it must fit in the work area with every control in
# reach and the font kept, and its device, map and sessions pages say what -d says.
echo "run_window_test: 30 pt message font, no audio service"
export QUARN_LAB_FAULTS=$session/no-service.json
# A ledger of its own: the count of processes below is that of the runs with the service.
QUARN_LAB_LEDGER=$session/no-service.ledger
echo '{"faults": [{"object": "enumerator", "method": "IClassFactory::CreateInstance"}]}' \
  >"$QUARN_LAB_FAULTS"
in_prefix "$quarn_exe" -d >"$artefacts/no-service-d.txt" 2>&1 || true
grep -qx $'Device control failed.\r\\?' "$artefacts/no-service-d.txt" ||
  fail "-d without the audio service: $(cat "$artefacts/no-service-d.txt")"
open_dialog C.UTF-8 REG_DWORD 0 "$(logfont_hex d8ffffff Tahoma)"
dir=$artefacts/large
read_dialog "$dir"
take_geometry "$dir"
import -window root "$artefacts/large.png"
echo "run_window_test: large font: work area $(state_value "$dir" work_area), dialog $(state_value "$dir" dialog_window), item height $item_h"
# The font is the 30 pt one: list items at least 40 pixels high.
[ "$item_h" -ge 40 ] || fail "the list's items are $item_h pixels high: the font is not 30 pt"
# within OUTER_KEY INNER_KEY: the rectangle INNER lies within OUTER.
within() {
  local o i
  IFS=, read -r -a o <<<"$(state_value "$dir" "$1")"
  IFS=, read -r -a i <<<"$(state_value "$dir" "$2")"
  if [ "${i[0]}" -lt "${o[0]}" ] || [ "${i[1]}" -lt "${o[1]}" ] ||
    [ $((i[0] + i[2])) -gt $((o[0] + o[2])) ] || [ $((i[1] + i[3])) -gt $((o[1] + o[3])) ]; then
    fail "$2 $(state_value "$dir" "$2") is not within $1 $(state_value "$dir" "$1")"
  fi
}
within work_area dialog_window
for control in version_window list_window page_window button_window; do
  within dialog_client "$control"
done
# Every page that needs the audio service says so.
for i in 0 1 3; do
  [ "$i" = 0 ] || click_item "$i" "item $i" "$artefacts/large-$i"
  page=$(cat "${dir}$([ "$i" = 0 ] || echo "/../large-$i")/page.txt")
  [ "$page" = "Device control failed." ] || fail "page $i without the audio service: $page"
done
click_item 2 Help "$artefacts/large-help"
sleep 0.5
import -window root "$artefacts/large-help.png"
grep -q 'Volume(0-100)%' "$artefacts/large-help/page.txt" || fail "the help page is missing"
# The close button is in reach: a click on its middle ends the dialog.
xdotool mousemove "$((button_x + button_w / 2))" "$((button_y + button_h / 2))" click 1
expect_closed "the close button of the large dialog"
unset QUARN_LAB_FAULTS
in_prefix reg delete "$metrics_key" /v MessageFont /f >/dev/null 2>&1 || true
if [ -f "$QUARN_LAB_LEDGER" ] && grep '^outstanding references:' "$QUARN_LAB_LEDGER" | grep -qv ': 0$'; then
  fail "references left without the audio service: $(cat "$QUARN_LAB_LEDGER")"
fi
QUARN_LAB_LEDGER=$session/desktop.ledger

# Every quarn process, console pages and dialogs alike, released all it obtained from the lab.
grep -c "^process " "$QUARN_LAB_LEDGER" | grep -qx 6 || fail "not 6 ledger blocks (-d, -a, m? and three dialogs): $(cat "$QUARN_LAB_LEDGER")"
if grep '^outstanding references:' "$QUARN_LAB_LEDGER" | grep -qv ': 0$'; then
  fail "references left: $(cat "$QUARN_LAB_LEDGER")"
fi
echo "run_window_test: passed; screenshots in $artefacts"
