#!/usr/bin/env bash
# The Windows deliveries under Wine (after tools/package_win.sh), in a Wine prefix of their own
# made afresh (a clean machine, whose Wine server shows windows on this test's X server). The
# installer installs silently for the user: its files, the Start-menu shortcut and the uninstall
# entry with the build's version. The program starts from the shortcut and shows its guide; an
# update staged in its folder while it runs is installed by tq_update.cmd once the program has
# ended, and the new program starts. The silent uninstall leaves nothing of the package and keeps the user's models,
# transcripts and settings; the uninstaller's window asks before taking those, No being the
# default. The portable zip, unpacked into a folder with a space in its name, runs from there.
#   bash tools/package_win_test.sh
#   TQ_WIN_BUILD_DIR   the Windows build folder (default: build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${TQ_WIN_BUILD_DIR:-build-win}"
fail() { echo "package_win_test: $*" >&2; exit 1; }

SETUP=$(ls "$BUILD"/package/tarnquil-*-win-x64-setup.exe 2>/dev/null | head -n1)
[ -n "$SETUP" ] || fail "no installer in $BUILD/package: run tools/package_win.sh first"
VERSION=$(basename "$SETUP" | sed 's/^tarnquil-\(.*\)-win-x64-setup\.exe$/\1/')
ZIP="$BUILD/package/tarnquil-$VERSION-win-x64.zip"
STAGE="$BUILD/package/tarnquil-$VERSION-win-x64"
RESTART_NOW="$BUILD/tq_restart_now.exe"
[ -f "$RESTART_NOW" ] || fail "no $RESTART_NOW: build $BUILD first"
KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tarnquil'

source tools/session.sh
session_begin package-win-test
session_x || fail "no X server"
session_wine || fail "Wine did not start: $(cat "$WORK/wineboot.log")"
# Without winemenubuilder (session_wine) Wine writes no desktop entries into the Linux user's menu
# for the shortcut; without winedbg a crashing program ends instead of waiting in the debugger.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d"
export TQ_UPDATE_URL=http://127.0.0.1:1  # the program's update check stays on this machine

# Without address randomisation, as tools/wine_run.sh says why.
fixed=()
if setarch -R true 2>/dev/null; then
  fixed=(setarch -R)
fi
w() { "${fixed[@]}" wine "$@"; }
winvar() { w cmd.exe /c "echo %$1%" | tr -d '\r'; }
WIN_DIR="$(winvar LOCALAPPDATA)\\Programs\\Tarnquil"
DIR=$(winepath -u "$WIN_DIR")
LINK=$(winepath -u "$(winvar APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Tarnquil.lnk")

# Relative paths of the files below a folder, sorted.
files_in() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
reg_value() { w reg query "$KEY" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"; }

# Without models the program shows its guide first: then it has started. Asked to close (WM_CLOSE,
# as at log-out), it ends; its windows go first, then its shutdown saves the settings and deletes
# update.lock, and the process ends.
# Its title in either language: Wine gives the program the user's interface language (English where
# the locale says none).
guide_shown() { xdotool search --onlyvisible --name '^Tarnquil (引导|Guide)$'; }
started() { wait_for 30 guide_shown || { cat "$WORK/program.log" >&2; false; }; }
# A tarnquil.exe of this Wine prefix runs (other Wine prefixes on the machine may run one too).
program_running() {
  local pid
  for pid in $(pgrep -f 'tarnquil\.exe' || true); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
program_ended() { ! program_running; }
stop_program() {
  program_running || fail "the program is not running"
  w taskkill.exe /im tarnquil.exe >/dev/null 2>&1 || true
  wait_for 30 program_ended || fail "the program did not end when asked to close"
}

# Silent install: the program, its runtime and the uninstaller, nothing else; no marker that
# would make the program keep the user's files elsewhere (its folder can be written).
w "$SETUP" /S || fail "the installer failed"
[ "$(files_in "$DIR")" = "$( (files_in "$STAGE"; echo uninstall.exe) | LC_ALL=C sort)" ] ||
  fail "installed files differ from the package's: $(files_in "$DIR")"
for f in $(files_in "$STAGE"); do
  cmp -s "$STAGE/$f" "$DIR/$f" || fail "$f was not installed as packaged"
done
[ -f "$LINK" ] || fail "no Start-menu shortcut $LINK"
grep -aq 'tarnquil\.exe' "$LINK" || fail "the shortcut does not name tarnquil.exe"
[ "$(reg_value DisplayName)" = Tarnquil ] || fail "uninstall entry: DisplayName '$(reg_value DisplayName)'"
[ "$(reg_value DisplayVersion)" = "$VERSION" ] || fail "uninstall entry: DisplayVersion '$(reg_value DisplayVersion)', not $VERSION"
[ "$(reg_value UninstallString)" = "\"$WIN_DIR\\uninstall.exe\"" ] ||
  fail "uninstall entry: UninstallString '$(reg_value UninstallString)'"
[ "$(reg_value QuietUninstallString)" = "\"$WIN_DIR\\uninstall.exe\" /S" ] ||
  fail "uninstall entry: QuietUninstallString '$(reg_value QuietUninstallString)'"
[ -z "$(find ~/.local/share/applications -name '*Tarnquil*' 2>/dev/null)" ] || fail "Wine wrote a Linux menu entry"

# Started from the shortcut.
w start /unix "$LINK" >>"$WORK/program.log" 2>&1 || fail "the shortcut does not start"
started || fail "the installed program showed no guide when started from its shortcut"
stop_program

# A staged update of the program and its runtime, as the running program downloads one, installed
# by the restart script once the program ends; settings staged with it never replace the user's.
w start /unix "$LINK" >>"$WORK/program.log" 2>&1 && started || fail "the installed program did not start again"
NEW="$DIR/updates/$VERSION-next"
mkdir -p "$NEW/bin/win"
cat "$DIR/tarnquil.exe" - <<<"the next build" >"$NEW/tarnquil.exe"
echo "the next runtime" >"$NEW/bin/win/staged-runtime.txt"
echo '{"theirs": 1}' >"$NEW/tarnquil.json"
: >"$NEW/.ready"
# The script inherits its output, as does the new program it starts.
w "$RESTART_NOW" "$WIN_DIR" "$VERSION-next" >>"$WORK/program.log" 2>&1 || fail "no restart script: $(cat "$WORK/program.log")"
sleep 2
[ -f "$DIR/tq_update.cmd" ] || fail "the restart script did not wait for the program"
cmp -s "$STAGE/tarnquil.exe" "$DIR/tarnquil.exe" || fail "the restart script copied while the program ran"
stop_program
started || fail "the updated program did not start"
wait_for 30 test ! -e "$DIR/tq_update.cmd" || fail "the restart script is left behind"
cmp -s <(cat "$STAGE/tarnquil.exe" - <<<"the next build") "$DIR/tarnquil.exe" || fail "the update was not installed"
[ "$(cat "$DIR/bin/win/staged-runtime.txt")" = "the next runtime" ] || fail "the staged runtime was not installed"
[ ! -e "$DIR/updates" ] || fail "the staging folder is left behind"
[ "$(cat "$DIR/tarnquil.json" 2>/dev/null)" != '{"theirs": 1}' ] || fail "the update replaced the settings"
stop_program

# Silent uninstall: the program's files go, also what the update and the program added; the
# user's models, transcripts and settings stay.
echo '{"mine": 1}' >"$DIR/tarnquil.json"
mkdir -p "$DIR/models/asr-zh" "$DIR/transcripts"
echo model >"$DIR/models/asr-zh/model.onnx"
echo line >"$DIR/transcripts/2027-01-03_04.txt"
: >"$DIR/tarnquil.exe.tqver"
: >"$DIR/bin/win/onnxruntime.dll.tqver"
: >"$DIR/tarnquil.lock"
w "$DIR/uninstall.exe" /S || fail "the uninstaller failed"
# The uninstaller hands over to a copy of itself in TEMP, which goes on after it returns.
wait_for 30 test ! -e "$DIR/uninstall.exe" || fail "the uninstaller did not finish"
# What the program made for the user may be there too.
only_user_files() {
  [ -z "$(files_in "$DIR" | grep -v -E '^(models/|transcripts/|tarnquil\.json$)')" ] &&
    [ "$(cat "$DIR/models/asr-zh/model.onnx" "$DIR/transcripts/2027-01-03_04.txt" "$DIR/tarnquil.json")" = \
      $'model\nline\n{"mine": 1}' ]
}
wait_for 10 only_user_files ||
  fail "after uninstalling, not just the user's files are left: $(files_in "$DIR"), settings $(cat "$DIR/tarnquil.json")"
[ ! -e "$DIR/bin" ] && [ ! -e "$DIR/updates" ] || fail "the program's folders are left behind"
[ ! -e "$LINK" ] || fail "the Start-menu shortcut is left behind"
! w reg query "$KEY" >/dev/null 2>&1 || fail "the uninstall entry is left behind"

# Installed again over the kept files, they stay. Uninstalled from its window: the question's
# default (Return) keeps them, Yes takes them too.
uninstall_window() { xdotool search --onlyvisible --name '^Tarnquil' | head -n1; }
question_shown() { [ "$(xdotool search --onlyvisible --name '^Tarnquil' | wc -l)" -ge 2 ]; }
uninstall_window_gone() { [ -z "$(uninstall_window)" ]; }
# $1: the key that answers the question.
uninstall_answering() {
  w "$DIR/uninstall.exe" || fail "the uninstaller does not start"
  wait_for 30 uninstall_window || fail "the uninstaller shows no window"
  xdotool windowactivate --sync "$(uninstall_window)" key Return  # its only page: "Uninstall"
  wait_for 30 question_shown || fail "the uninstaller does not ask about the user's files"
  xdotool key "$1"
  wait_for 30 uninstall_window_gone || fail "the uninstaller's window stays"
  wait_for 30 test ! -e "$DIR/uninstall.exe" || fail "the uninstaller did not finish"
}
w "$SETUP" /S || fail "the installer failed over the user's files"
[ "$(cat "$DIR/tarnquil.json")" = '{"mine": 1}' ] || fail "installing again changed the settings"
uninstall_answering Return
wait_for 10 only_user_files || fail "answered No, the uninstaller left $(files_in "$DIR")"
w "$SETUP" /S || fail "the installer failed over the user's files"
uninstall_answering y
wait_for 10 test ! -e "$DIR" || fail "answered Yes, the uninstaller left $(files_in "$DIR")"
[ ! -e "$LINK" ] || fail "the Start-menu shortcut is left behind"
! w reg query "$KEY" >/dev/null 2>&1 || fail "the uninstall entry is left behind"

# The portable copy: the program and its runtime, nothing else, from a folder with a space in
# its name.
PORTABLE="$WORK/Tarnquil portable"
mkdir -p "$PORTABLE"
ZIP_PATH=$(realpath "$ZIP")
(cd "$PORTABLE" && cmake -E tar xf "$ZIP_PATH")
[ "$(files_in "$PORTABLE")" = "$(files_in "$STAGE" | sed "s|^|tarnquil-$VERSION-win-x64/|")" ] ||
  fail "the zip holds other files: $(files_in "$PORTABLE")"
APP="$PORTABLE/tarnquil-$VERSION-win-x64"
(cd "$WORK" && w start /unix "$APP/tarnquil.exe" >>"$WORK/program.log" 2>&1) || fail "the portable program does not start"
started || fail "the portable program showed no guide when started from '$APP'"
stop_program
echo "package_win_test: $(basename "$SETUP") installed for the user (files, shortcut, uninstall entry $VERSION)," \
  "the program started from the shortcut, a staged update installed after it ended, uninstalled silently" \
  "and from its window keeping the user's files unless asked; $(basename "$ZIP") ran from a folder with a" \
  "space in its name"
