#!/usr/bin/env bash
# Installs the .deb that tools/package.sh built, starts the installed program as an ordinary user
# under a private X server from the desktop entry's Exec line (twice: a setting made in the first
# run is read back from the user's XDG settings folder in the second), and removes the package
# again: nothing of the package may be left behind, and the user's own files stay.
#   bash tools/package_test.sh [DEB]      (default: build-pkg/tarnquil_*.deb); needs root
set -euo pipefail
cd "$(dirname "$0")/.."
DEB="${1:-$(ls build-pkg/tarnquil_*.deb | head -n1)}"
USER_NAME=tqpkgtest
fail() { echo "package_test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root to install the package"
if dpkg-query -W -f='${Status}' tarnquil 2>/dev/null | grep -q 'install ok installed'; then
  fail "a tarnquil package is installed already; remove it first"
fi

source tools/session.sh
session_begin package-test
chmod 711 "$WORK"
id "$USER_NAME" >/dev/null 2>&1 || useradd -m -s /bin/sh "$USER_NAME"
HOME_DIR=$(getent passwd "$USER_NAME" | cut -d: -f6)
cleanup() {
  dpkg -P tarnquil >/dev/null 2>&1 || true
  session_cleanup
}
trap cleanup EXIT

apt-get install -y -q --no-install-recommends "$(realpath "$DEB")" >/dev/null 2>&1 || dpkg -i "$DEB" >/dev/null
dpkg-query -W -f='${Status}' tarnquil | grep -q 'install ok installed' || fail "the package did not install"
# The validators (desktop-file-utils, appstream) where they are installed: a hint counts as a fault.
if command -v desktop-file-validate >/dev/null; then
  OUT=$(desktop-file-validate /usr/share/applications/org.tarnquil.Tarnquil.desktop 2>&1) && [ -z "$OUT" ] ||
    fail "desktop entry refused: $OUT"
fi
if command -v appstreamcli >/dev/null; then
  OUT=$(appstreamcli validate --no-net --pedantic /usr/share/metainfo/org.tarnquil.Tarnquil.metainfo.xml 2>&1) ||
    fail "AppStream metadata refused: $OUT"
fi
FILES=$(dpkg -L tarnquil | while read -r f; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done)

session_x
EXEC=$(sed -n 's/^Exec=//p' /usr/share/applications/org.tarnquil.Tarnquil.desktop)
# The user may be left from an earlier run: its program files start afresh.
rm -rf "$HOME_DIR/.config/tarnquil" "$HOME_DIR/.local/share/tarnquil"
mkdir -p "$HOME_DIR/Documents" && echo "kept" >"$HOME_DIR/Documents/mine.txt"
chown -R "$USER_NAME" "$HOME_DIR"
# Starts the installed program as the test user from the desktop entry's Exec line; its pid in PROGRAM.
start_program() {
  runuser -u "$USER_NAME" -- env -i HOME="$HOME_DIR" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin \
    TQ_UPDATE_URL=http://127.0.0.1:9 sh -c "exec $EXEC" >>"$WORK/program.log" 2>&1 &
  PROGRAM=$!
  wait_for 20 xdotool search --onlyvisible --name '^Tarnquil$' ||
    fail "the installed program showed no window: $(cat "$WORK/program.log")"
  WINDOW=$(xdotool search --onlyvisible --name '^Tarnquil$' | head -n1)
}
stop_program() {
  kill "$PROGRAM" 2>/dev/null || true
  pkill -x -u "$USER_NAME" tarnquil 2>/dev/null || true
  wait "$PROGRAM" 2>/dev/null || true
}
window_x() { xwininfo -id "$WINDOW" | sed -n 's/.*Absolute upper-left X: *//p'; }

start_program
[ "$(ps -o user= -p "$(pgrep -n -x tarnquil)" | tr -d ' ')" = "$USER_NAME" ] || fail "the program does not run as $USER_NAME"
# A moved window is a setting: it must land in the user's settings folder and be read back.
SETTINGS="$HOME_DIR/.config/tarnquil/tarnquil.json"
xdotool windowmove "$WINDOW" 130 210
wait_for 20 grep -q '"x": 130,' "$SETTINGS" || fail "the moved window is not in $SETTINGS: $(cat "$SETTINGS" 2>&1)"
[ "$(stat -c %U "$SETTINGS")" = "$USER_NAME" ] || fail "$SETTINGS does not belong to $USER_NAME"
[ -d "$HOME_DIR/.local/share/tarnquil" ] || fail "no data folder $HOME_DIR/.local/share/tarnquil"
stop_program
start_program
wait_for 10 sh -c "xwininfo -id $WINDOW | grep -q 'Absolute upper-left X: *130$'" ||
  fail "the restarted program did not read the settings back (window at x $(window_x))"
stop_program
EXTRA=$(find /usr/lib/tarnquil -not -type d | grep -vxF -f <(dpkg -L tarnquil) || true)
[ -z "$EXTRA" ] || fail "the program wrote into its installed folder: $EXTRA"

dpkg -P tarnquil >/dev/null
for f in $FILES; do
  [ -e "$f" ] || [ -L "$f" ] && fail "$f is left behind after removing the package"
done
[ -d /usr/lib/tarnquil ] && fail "/usr/lib/tarnquil is left behind"
[ "$(cat "$HOME_DIR/Documents/mine.txt")" = kept ] || fail "the user's files were touched"
grep -q '"x": 130,' "$SETTINGS" || fail "removing the package took the user's settings"
echo "package_test: installed, started as $USER_NAME from the desktop entry, settings kept in" \
  "$SETTINGS across a restart, removed cleanly"
