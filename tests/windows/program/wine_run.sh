#!/usr/bin/env bash
# The part of scripts/test-windows-program that runs on its X display: a fresh Wine prefix, the
# silent install, the installed program driven through its windows, the uninstall. Reads ROOT,
# DPI, SETUP, UPGRADE_SETUP, UPGRADE_VERSION, SHOTS, work, GAME_EXE, WINE, WINESERVER and
# WINEPREFIX from the caller; the
# simulator's addresses from $work/sim.log.
set -uo pipefail

fail() {
  echo "wine-run: FAILED: $*" >&2
  import -window root "$SHOTS/failure.png" 2>/dev/null || true
  # The program's own output (a crash's backtrace included) goes with the screenshots.
  cp "$work"/*.log "$SHOTS/" 2>/dev/null || true
  exit 1
}
step() { echo "wine-run: $*" >&2; }
win() { "$WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local end=$((SECONDS + seconds))
  while [ $SECONDS -lt $end ]; do
    "$@" && return 0
    sleep 0.5
  done
  return 1
}
window_named() { xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_named "$1")" ]; }
no_window() { [ -z "$(window_named "$1")" ]; }
# Clicks at x, y of a window's client area (the window's own coordinates).
click() {
  local window=$1 x=$2 y=$3 count=${4:-1}
  xdotool mousemove --window "$window" "$x" "$y" sleep 0.2 click --repeat "$count" --delay 120 1
}
# Scaled coordinates: the program lays out its window in pixels at 96 dots per inch.
px() { echo $(($1 * DPI / 96)); }

step "preparing a Wine prefix (${DPI} dpi)"
"$WINE" wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; fail "wineboot"; }
# A crash prints its backtrace to the program's log and ends it, with no dialog waiting.
"$WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  >/dev/null 2>&1
"$WINESERVER" -w
if [ "$DPI" != 96 ]; then
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1
  "$WINE" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
    /v LogPixels /t REG_DWORD /d "$DPI" /f >/dev/null 2>&1
  "$WINESERVER" -k
  "$WINESERVER" -w
fi
DRIVE_C=$WINEPREFIX/drive_c
INSTALLED="$DRIVE_C/Program Files/Tarnwick"

step "installing silently: $(basename "$SETUP")"
timeout 180 "$WINE" "$(win "$ROOT/$SETUP")" /S >"$work/setup.log" 2>&1 || fail "the setup program failed"
"$WINESERVER" -w
for f in tarnwick.exe Uninstall.exe LICENSE.txt THIRD-PARTY-NOTICES.txt assets/fearbgr.jpg \
         assets/images/FEARCombat.png dist/tools; do
  [ -e "$INSTALLED/$f" ] || fail "the install has no $f"
done
# Only the program's files: no notes for developers, no version-control files.
extra=$(cd "$INSTALLED" && find . -name '.gitignore' -o -name 'README.md' | tr '\n' ' ')
[ -z "$extra" ] || fail "installed files that are not the program's: $extra"
# Without its symbols (kept beside the build).
if x86_64-w64-mingw32-objdump -h "$INSTALLED/tarnwick.exe" | grep -q '\.debug_'; then
  fail "tarnwick.exe was installed with its debug sections"
fi
START_MENU="$DRIVE_C/ProgramData/Microsoft/Windows/Start Menu"
shortcut=$(find "$START_MENU" -iname 'Tarnwick*.lnk' | head -n 1)
[ -n "$shortcut" ] || fail "no Start menu entry"
[ -z "$(find "$START_MENU" -iname '*uninstall*')" ] || fail "an uninstall entry in the Start menu"
UNINSTALL_KEY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick'
VERSION=$(sed -n 's/^#define TARNWICK_VERSION_TEXT "\(.*\)"/\1/p' "$ROOT/src/version_numbers.h")
# The Add/Remove Programs entry, value by value.
check_uninstall_key() { # expected version, file for the values
  "$WINE" reg query "$UNINSTALL_KEY" /reg:64 >"$2" 2>&1 || fail "no uninstaller entry in Add/Remove Programs"
  tr -d '\r' <"$2" >"$2.txt" && mv "$2.txt" "$2"
  local pattern
  for pattern in "DisplayName REG_SZ Tarnwick\$" "DisplayVersion REG_SZ $1\$" \
      'UninstallString REG_SZ "C:\\Program Files\\Tarnwick\\Uninstall.exe"$' \
      'InstallLocation REG_SZ C:\\Program Files\\Tarnwick$' 'NoModify REG_DWORD 0x1$' \
      'NoRepair REG_DWORD 0x1$' 'EstimatedSize REG_DWORD 0x[0-9a-f]+$' 'Publisher REG_SZ .+' \
      'DisplayIcon REG_SZ .+tarnwick.exe$'; do
    sed 's/^ *//; s/  */ /g' "$2" | grep -Eqi "^$pattern" || fail "Add/Remove Programs: no value like '$pattern' in: $(tr '\n' '|' <"$2")"
  done
  local size
  size=$(sed -n 's/.*EstimatedSize *REG_DWORD *0x\([0-9a-fA-F]*\).*/\1/p' "$2")
  [ $((16#$size)) -gt 1000 ] || fail "EstimatedSize is $((16#$size)) KB"
  ! sed 's/^ *//; s/  */ /g' "$2" | grep -Eqi ' REG_SZ $' || fail "Add/Remove Programs: an empty value: $(tr '\n' '|' <"$2")"
}
check_uninstall_key "$VERSION" "$SHOTS/registry-install.txt"
"$WINE" reg query 'HKLM\Software\Tarnwick' /reg:64 >/dev/null 2>&1 && fail "a key HKLM\\Software\\Tarnwick was written"
step "installed: $(cd "$INSTALLED" && find . -type f | wc -l) files, Start menu entry $(basename "$shortcut"); registry:"
sed 's/^/wine-run:   /' "$SHOTS/registry-install.txt" >&2

# The player's side: settings in the public Documents folder pointing at the simulator, a
# profile, the CD key where the game's installer puts it, and the stand-in game in a folder with
# a space in its name.
sim_value() { sed -n "s/^$1=//p" "$work/sim.log" | sed -n "${2:-1}p"; }
SIM_HTTP=$(sim_value SIM_HTTP)
SIM_HTTPS=$(sim_value SIM_HTTPS | sed 's|//127\.0\.0\.1:|//localhost:|')
DATA="$DRIVE_C/users/Public/Documents/Monolith Productions/FEARCombat"
bash "$ROOT/scripts/demo-profile" "$DATA" "$SIM_HTTP" "$(sim_value SIM_MASTER_LIST 1)" \
  "$(sim_value SIM_MASTER_LIST 2)" "" "$SIM_HTTPS"
mkdir -p "$DRIVE_C/Games/FEAR Combat"
cp "$ROOT/$GAME_EXE" "$DRIVE_C/Games/FEAR Combat/FEARMP.exe"
INI=$DATA/launcher_config.ini
sed -i -e 's|^game_path = .*|game_path = C:\\Games\\FEAR Combat\\FEARMP.exe|' \
  -e "s|^update_check_url = .*|update_check_url = $SIM_HTTPS/api/updates.json|" "$INI"
"$WINE" reg add 'HKLM\Software\Monolith Productions\FEAR Combat\1.00.0000' /v CDKey /t REG_SZ \
  /d DEMO-CDKEY-0000-0000 /f /reg:32 >/dev/null 2>&1 || fail "cannot write the CD key"
CA=$(win "$work/sim-cert.pem")
answering=$(grep -c '^SIM_SERVER=' "$work/sim.log")
answering=$((answering - 1))  # the scene's one silent server

start_program() {
  PROGRAM_LOG=$work/$1.log
  (cd "$INSTALLED" && "$WINE" "C:\\Program Files\\Tarnwick\\tarnwick.exe" --ca-file "$CA") \
    >"$PROGRAM_LOG" 2>&1 &
  PROGRAM=$!
}
# Ends the program as a player closing it would (WM_CLOSE, not a kill) and waits for it.
close_program() {
  "$WINE" taskkill /im tarnwick.exe >/dev/null 2>&1 || true
  wait_for 30 bash -c "! kill -0 $PROGRAM 2>/dev/null" || fail "the program did not end on a close request"
  wait "$PROGRAM" 2>/dev/null || true
  # A crash ends the program too (no dialog waits): its log tells.
  if grep -q '^wine: Unhandled' "$PROGRAM_LOG"; then
    fail "the program crashed: $(grep -m 1 '^wine: Unhandled' "$PROGRAM_LOG")"
  fi
}

step "starting the installed program (themed window)"
start_program themed
wait_for 60 has_window Tarnwick || fail "no themed window"
WINDOW=$(window_named Tarnwick)
LIST="$DATA/serverlist.txt"
wait_for 60 bash -c "[ -f '$LIST' ] && [ \$(grep -c . '$LIST') -eq $answering ]" ||
  fail "serverlist.txt does not hold the $answering answering servers ($(cat "$LIST" 2>/dev/null | tr '\r\n' '  '))"
while read -r line; do
  address=${line%$'\r'}
  grep -q "^SIM_SERVER=$address " "$work/sim.log" || fail "serverlist.txt names $address, not a simulated server"
done <"$LIST"
sleep 2
import -window root "$SHOTS/themed.png"
step "themed window: $answering servers listed and saved; screenshot themed.png"

# Join: a double click on the first row starts the game with the join command line.
click "$WINDOW" "$(px 200)" "$(px 140)" 2
STARTED="$DRIVE_C/Games/FEAR Combat/started.txt"
wait_for 30 test -s "$STARTED" || fail "the game was not started by a double click on a row"
line=$(sed -n 's/^command line: //p' "$STARTED" | tr -d '\r')
# Each argument whole by the system's rules: the quoted path, "+join", then the server.
[[ "$line" =~ ^\"C:\\Games\\FEAR\ Combat\\FEARMP\.exe\"\ \+join\ (127\.0\.0\.[0-9]+:[0-9]+)$ ]] ||
  fail "unexpected command line: $line"
grep -q "^SIM_SERVER=${BASH_REMATCH[1]} " "$work/sim.log" || fail "joined ${BASH_REMATCH[1]}, not a listed server"
grep -qi '^working folder: C:\\Games\\FEAR Combat' "$STARTED" || fail "wrong working folder: $(cat "$STARTED")"
step "join: $line"
JOINED=${BASH_REMATCH[1]}

# Settings: open from the button, Save, and the file is written again.
click "$WINDOW" "$(px 250)" "$(px 60)"
wait_for 20 has_window Settings || fail "the settings dialog did not open"
sleep 1
import -window root "$SHOTS/settings.png"
SETTINGS=$(window_named Settings)
before=$(stat -c %Y "$INI")
sleep 1.1
# Save is the first of the two buttons at the dialog's bottom right.
eval "$(xdotool getwindowgeometry --shell "$SETTINGS")"
click "$SETTINGS" $((WIDTH - $(px 135))) $((HEIGHT - $(px 22)))
wait_for 20 no_window Settings || fail "the settings dialog stayed open after Save"
[ "$(stat -c %Y "$INI")" -gt "$before" ] || fail "Save in the settings dialog did not write the settings"
step "settings dialog: opened, saved; screenshot settings.png"

# A join link clicked while the program runs: the system runs the scheme's registered command,
# whose process hands the link to the running program and ends; the running one joins.
URL_KEY='HKLM\Software\Classes\tarnwick'
"$WINE" reg query "$URL_KEY\shell\open\command" /ve /reg:64 >"$SHOTS/registry-link.txt" 2>&1 ||
  fail "the tarnwick: link scheme is not registered"
tr -d '\r' <"$SHOTS/registry-link.txt" | grep -qF '"C:\Program Files\Tarnwick\tarnwick.exe" "%1"' ||
  fail "the link scheme's command: $(tr '\r\n' '  ' <"$SHOTS/registry-link.txt")"
"$WINE" reg query "$URL_KEY" /v 'URL Protocol' /reg:64 >/dev/null 2>&1 || fail "the link scheme has no URL Protocol value"
LINKED=""
while read -r address _; do
  if [ "$address" != "$JOINED" ] && [ "${address%:*}" != 127.0.0.40 ]; then LINKED=$address; break; fi
done < <(sed -n 's/^SIM_SERVER=//p' "$work/sim.log")
[ -n "$LINKED" ] || fail "no second answering server to link to"
rm -f "$STARTED"
timeout 60 "$WINE" start "TARNWICK://join/$LINKED/" >"$work/link.log" 2>&1 || fail "start of the join link failed: $(cat "$work/link.log")"
wait_for 30 test -s "$STARTED" || fail "the join link started no game"
line=$(sed -n 's/^command line: //p' "$STARTED" | tr -d '\r')
[ "$line" = "\"C:\\Games\\FEAR Combat\\FEARMP.exe\" +join $LINKED" ] ||
  fail "the join link started the game with: $line (expected $LINKED)"
grep -q "Joining $LINKED from a join link." "$PROGRAM_LOG" || fail "the running program did not take the link"
no_window "Already Running" || fail "the link's start did not hand the link over: $(cat "$work/link.log")"
step "join link tarnwick://join/$LINKED, handed to the running program: $line"

# A link that is not one is refused where it was clicked, in a box, and reaches nobody.
rm -f "$STARTED"
timeout 60 "$WINE" start "tarnwick://join/$LINKED?password=x" >"$work/bad-link.log" 2>&1 &
wait_for 30 has_window "Cannot Join" || fail "a bad join link showed no error"
sleep 1
import -window root "$SHOTS/bad-link.png"
# Its OK button, at the box's bottom right.
BOX=$(window_named "Cannot Join")
eval "$(xdotool getwindowgeometry --shell "$BOX")"
click "$BOX" $((WIDTH - $(px 48))) $((HEIGHT - $(px 18)))
wait_for 20 no_window "Cannot Join" || fail "the bad link's box did not close"
[ ! -e "$STARTED" ] || fail "a bad join link started the game"
step "bad join link refused in a box; screenshot bad-link.png"

close_program
step "themed window closed on request"

step "starting the classic window (ui_style = legacy)"
sed -i -e 's/^ui_style = .*/ui_style = legacy/' "$INI"
start_program classic
wait_for 60 has_window Tarnwick || fail "no classic window"
# Its search ends within the query time-out.
sleep 8
import -window root "$SHOTS/classic.png"
close_program
step "classic window: screenshot classic.png"

cp "$work"/themed.log "$work"/classic.log "$SHOTS/" 2>/dev/null || true
# The start-up update check went over HTTPS (Schannel, the simulator's certificate by --ca-file).
grep -q 'Update check successful' "$work/themed.log" || fail "the update check at start-up failed"
step "update check over HTTPS: successful"

# Setup programs of a later version, run through their pages as a player would: one left at
# its licence page, one carried through to the end. The wizard's buttons keep their place at its
# bottom right on every page (Next, I Agree, Finish; Cancel beside them).
setup_windows() { xdotool search --onlyvisible --name '^Tarnwick Setup' 2>/dev/null; }
# The wizard: the widest window of that name (the question on leaving is smaller).
wizard() {
  local id best="" width=0
  for id in $(setup_windows); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$WIDTH" -gt "$width" ]; then width=$WIDTH; best=$id; fi
  done
  echo "$best"
}
press() { # next | cancel
  local window
  window=$(wizard)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  local x=$((WIDTH - $(px 152)))
  [ "$1" = cancel ] && x=$((WIDTH - $(px 55)))
  click "$window" "$x" $((HEIGHT - $(px 23)))
}
run_upgrade() { # setup program, screenshot prefix, cancel | finish
  timeout 300 "$WINE" "$(win "$1")" >"$work/upgrade-$2.log" 2>&1 &
  local setup_pid=$!
  wait_for 60 has_window "Tarnwick Setup" || fail "the setup program $1 shows no window"
  sleep 2
  import -window root "$SHOTS/$2-welcome.png"
  press next
  sleep 2
  import -window root "$SHOTS/$2-licence.png"
  if [ "$3" = cancel ]; then
    press cancel
    # Leaving asks first; Enter answers its default, Yes.
    wait_for 20 bash -c '[ "$(xdotool search --onlyvisible --name "^Tarnwick Setup" | wc -l)" -ge 2 ]' ||
      fail "leaving the setup program asked nothing"
    sleep 1
    xdotool key Return
    wait_for 30 bash -c "! kill -0 $setup_pid 2>/dev/null" || fail "the setup program did not end on Cancel"
    return
  fi
  press next
  # The upgrade goes where the installed copy is: no folder page; it ends on the finish page.
  sleep 8
  import -window root "$SHOTS/$2-finish.png"
  press next
  wait_for 60 bash -c "! kill -0 $setup_pid 2>/dev/null" || fail "the setup program did not end on Finish"
}
step "upgrading to $(basename "$UPGRADE_SETUP"), cancelled at the licence page"
run_upgrade "$UPGRADE_SETUP" upgrade-cancelled cancel
"$WINESERVER" -w
check_uninstall_key "$VERSION" "$SHOTS/registry-cancelled.txt"
[ -f "$INSTALLED/tarnwick.exe" ] && [ -d "$INSTALLED/assets" ] || fail "a cancelled upgrade took files away"
start_program after-cancel
wait_for 60 has_window Tarnwick || fail "the program does not start after a cancelled upgrade"
close_program
step "cancelled upgrade: $VERSION still installed and starts"

step "upgrading to $(basename "$UPGRADE_SETUP") through its pages"
run_upgrade "$UPGRADE_SETUP" upgrade finish
# "Run Tarnwick" is ticked on the finish page: the program starts as the player.
wait_for 60 has_window Tarnwick || fail "Run Tarnwick on the finish page started no program"
"$WINE" taskkill /im tarnwick.exe >/dev/null 2>&1 || true
wait_for 30 no_window Tarnwick || fail "the program started by the setup program did not end"
"$WINESERVER" -w
check_uninstall_key "$UPGRADE_VERSION" "$SHOTS/registry-upgrade.txt"
[ "$(find "$START_MENU" -iname 'Tarnwick*.lnk' | wc -l)" -eq 1 ] || fail "not one Start menu entry after the upgrade"
step "upgraded to $UPGRADE_VERSION in place; registry:"
sed 's/^/wine-run:   /' "$SHOTS/registry-upgrade.txt" >&2

step "uninstalling silently"
# What the program downloads into its folder on demand goes with it.
printf 'stand-in for the downloaded DirectX package\n' >"$INSTALLED/dist/tools/directx_Jun2010_redist.zip"
# The uninstaller copies itself to the temporary folder and goes on from there; the Wine server
# waits for it.
timeout 120 "$WINE" "C:\\Program Files\\Tarnwick\\Uninstall.exe" /S >"$work/uninstall.log" 2>&1 ||
  fail "the uninstaller failed"
timeout 120 "$WINESERVER" -w
if [ -e "$INSTALLED" ]; then
  fail "left behind in Program Files: $(cd "$INSTALLED" && find . | head -n 20 | tr '\n' ' ')"
fi
"$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnwick' /reg:64 \
  >/dev/null 2>&1 && fail "the uninstaller entry is still there"
"$WINE" reg query 'HKLM\Software\Classes\tarnwick' /reg:64 >/dev/null 2>&1 && fail "the tarnwick: link scheme is still registered"
"$WINE" reg query 'HKLM\Software\Tarnwick' /reg:64 >/dev/null 2>&1 && fail "a key HKLM\\Software\\Tarnwick is left"
[ -z "$(find "$START_MENU" -iname 'Tarnwick*')" ] || fail "the Start menu entry is left"
step "uninstalled: nothing left in Program Files, the registry or the Start menu"
