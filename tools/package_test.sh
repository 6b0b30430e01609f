#!/usr/bin/env bash
# Installs the .deb that tools/package.sh built, starts the installed program as an ordinary user
# under a private X server from the desktop entry's Exec line (twice: a setting made in the first
# run is read back from the user's XDG settings folder in the second), and removes the package
# again: nothing of the package may be left behind, and the user's own files stay.
# In the first run there is no update server: the guide lists the public models and fetches the
# default ones from a local mirror (nginx serving the build's generated look-alikes under the
# publishers' paths) into the user's data folder; a tone played into a private PulseAudio then
# becomes a transcript line in the user's XDG transcript folder, and in the second run in the
# folder the settings name.
#   bash tools/package_test.sh [DEB]      (default: build-pkg/tarnquil_*.deb); needs root
#   TQ_BUILD_DIR   the build whose generated test models are served (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
DEB="${1:-$(ls build-pkg/tarnquil_*.deb | head -n1)}"
USER_NAME=tqpkgtest
fail() { echo "package_test: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root to install the package"
if dpkg-query -W -f='${Status}' tarnquil 2>/dev/null | grep -q 'install ok installed'; then
  fail "a tarnquil package is installed already; remove it first"
fi

ASR="${TQ_BUILD_DIR:-build}/asr_models" MT="${TQ_BUILD_DIR:-build}/mt_models"
[ -f "$ASR/asr-a/tokens.txt" ] && [ -f "$MT/word/vocab.json" ] ||
  fail "no generated test models in ${TQ_BUILD_DIR:-build} (tools/bootstrap.sh builds them)"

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

# The mirror: the default models' files under their publishers' paths.
MIRROR="$WORK/mirror"
mirror() {
  mkdir -p "$(dirname "$MIRROR/$2")"
  cp "$1" "$MIRROR/$2"
}
BILINGUAL=csukuangfj/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20/resolve/main
PUNCT=csukuangfj/sherpa-onnx-punct-ct-transformer-zh-en-vocab272727-2024-04-12/resolve/main
ZH_EN=Xenova/opus-mt-zh-en/resolve/main
mirror "$ASR/asr-a/encoder-epoch-99-avg-1.int8.onnx" "$BILINGUAL/encoder-epoch-99-avg-1.int8.onnx"
mirror "$ASR/asr-a/decoder-epoch-99-avg-1.int8.onnx" "$BILINGUAL/decoder-epoch-99-avg-1.onnx"
mirror "$ASR/asr-a/joiner-epoch-99-avg-1.int8.onnx" "$BILINGUAL/joiner-epoch-99-avg-1.int8.onnx"
mirror "$ASR/asr-a/tokens.txt" "$BILINGUAL/tokens.txt"
mirror "$ASR/public/punct/model.int8.onnx" "$PUNCT/model.int8.onnx"
mirror "$MT/word/source.spm" "$ZH_EN/source.spm"
mirror "$MT/word/source.spm" "$ZH_EN/target.spm"
mirror "$MT/word/vocab.json" "$ZH_EN/vocab.json"
mirror "$MT/word/onnx/encoder.onnx" "$ZH_EN/onnx/encoder_model_quantized.onnx"
mirror "$MT/word/onnx/decoder.onnx" "$ZH_EN/onnx/decoder_model_merged_quantized.onnx"
echo '{"model_type": "marian", "decoder_start_token_id": 65000}' >"$MIRROR/$ZH_EN/config.json"
PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$WORK/nginx"
cat >"$WORK/nginx/nginx.conf" <<EOF
user root;
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 64; }
http {
  access_log $WORK/nginx/access.log;
  client_body_temp_path $WORK/nginx;
  proxy_temp_path $WORK/nginx;
  fastcgi_temp_path $WORK/nginx;
  uwsgi_temp_path $WORK/nginx;
  scgi_temp_path $WORK/nginx;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$PORT; root $MIRROR; }
}
EOF
start nginx nginx -c "$WORK/nginx/nginx.conf"
wait_for 10 curl -sf -o /dev/null "http://127.0.0.1:$PORT/$BILINGUAL/tokens.txt" ||
  fail "the mirror did not start: $(cat "$WORK/nginx.log" "$WORK/nginx/error.log" 2>&1)"

session_x || fail "Xvfb did not start"
session_pulse pkgtest "$USER_NAME" || fail "pulseaudio did not answer"
EXEC=$(sed -n 's/^Exec=//p' /usr/share/applications/org.tarnquil.Tarnquil.desktop)
# The user may be left from an earlier run: its program files start afresh.
CHOSEN="$HOME_DIR/Documents/字幕"  # the transcript folder the user chooses before the second run
rm -rf "$HOME_DIR/.config/tarnquil" "$HOME_DIR/.local/share/tarnquil" "$HOME_DIR/.local/state/Tarnquil" "$CHOSEN"
mkdir -p "$HOME_DIR/Documents" && echo "kept" >"$HOME_DIR/Documents/mine.txt"
chown -R "$USER_NAME" "$HOME_DIR"
DATA="$HOME_DIR/.local/share/tarnquil"
LOG="$HOME_DIR/.local/state/Tarnquil/tarnquil.log"
# Starts the installed program as the test user from the desktop entry's Exec line, in the UTF-8
# locale of a desktop session (the window titles are Chinese); its pid in PROGRAM.
start_program() {
  runuser -u "$USER_NAME" -- env -i HOME="$HOME_DIR" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin LANG=C.UTF-8 \
    PULSE_SERVER="$PULSE_SERVER" TQ_MODELS_MIRROR="http://127.0.0.1:$PORT" \
    sh -c "exec $EXEC" >>"$WORK/program.log" 2>&1 &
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
# The process that owns the window (other programs of that name may run on the machine).
[ "$(ps -o user= -p "$(xdotool getwindowpid "$WINDOW")" | tr -d ' ')" = "$USER_NAME" ] ||
  fail "the program does not run as $USER_NAME"
# A moved window is a setting: it must land in the user's settings folder and be read back.
SETTINGS="$HOME_DIR/.config/tarnquil/tarnquil.json"
xdotool windowmove "$WINDOW" 130 210
wait_for 20 grep -q '"x": 130,' "$SETTINGS" || fail "the moved window is not in $SETTINGS: $(cat "$SETTINGS" 2>&1)"
[ "$(stat -c %U "$SETTINGS")" = "$USER_NAME" ] || fail "$SETTINGS does not belong to $USER_NAME"
# The guide lists the public models and fetches the default ones from the mirror.
wait_for 20 xdotool search --onlyvisible --name '^Tarnquil 引导$' || fail "the installed program showed no guide"
# Every file of the mirrored groups, as the public list places it in the data folder.
FETCHED=$(/usr/bin/python3 -c '
import json, sys
for f in json.load(open(sys.argv[1]))["files"]:
    if f["group"] in ("asr_bilingual", "punct", "mt_zh_en"): print(f["path"])' res/public_models.json)
for f in $FETCHED; do
  wait_for 60 test -s "$DATA/$f" ||
    fail "the guide did not fetch $f from the mirror: $(cat "$WORK/nginx/access.log" "$LOG" 2>&1)"
  [ "$(stat -c %U "$DATA/$f")" = "$USER_NAME" ] || fail "$DATA/$f does not belong to $USER_NAME"
done
MODEL="$DATA/$f"
grep -q "GET /$BILINGUAL/tokens.txt HTTP/1.1\" 200" "$WORK/nginx/access.log" ||
  fail "the models did not come from the mirror: $(cat "$WORK/nginx/access.log")"
# Leaves the guide with "开始使用" (bottom right), which answers with a notice until the models
# count as ready, until recognition starts in the log after its first $1 lines.
leave_guide() {
  wait_for 20 xdotool search --onlyvisible --name '^Tarnquil 引导$' || fail "the installed program showed no guide"
  eval "$(xdotool getwindowgeometry --shell "$(xdotool search --onlyvisible --name '^Tarnquil 引导$' | head -n1)" |
    sed 's/^/GUIDE_/')"
  FROM=$1
  wait_for 60 started || fail "recognition did not start: $(cat "$LOG")"
}
started() {
  xdotool mousemove $((GUIDE_X + 428 + 75)) $((GUIDE_Y + GUIDE_HEIGHT - 52 + 17)) click 1
  sleep 0.5
  tail -n +$((FROM + 1)) "$LOG" | grep -q '\[pipe\] 启动'
}
# A tone burst is a sentence to the synthetic recogniser: a line in the transcript folder $1.
session_tone "$WORK/clip.wav"
speak() {
  FOLDER=$1
  wait_for 40 spoken || fail "no transcript line in $FOLDER: $(cat "$LOG")"
  TRANSCRIPT=$(find "$FOLDER" -name '*.txt' | head -n1)
  [ "$(stat -c %U "$TRANSCRIPT")" = "$USER_NAME" ] || fail "$TRANSCRIPT does not belong to $USER_NAME"
}
spoken() {
  paplay -d pkgtest "$WORK/clip.wav"
  grep -qs '\] 好' "$FOLDER"/*.txt
}
leave_guide 0
speak "$DATA/transcripts"
DEFAULT_TRANSCRIPT=$TRANSCRIPT
stop_program
# The user chooses a transcript folder of their own; the restarted program writes there.
runuser -u "$USER_NAME" -- sed -i "s|\"transcript_dir\": \"\"|\"transcript_dir\": \"$CHOSEN\"|" "$SETTINGS"
grep -qF "\"transcript_dir\": \"$CHOSEN\"" "$SETTINGS" || fail "no transcript_dir in $SETTINGS: $(cat "$SETTINGS")"
LINES=$(wc -l <"$LOG")
start_program
wait_for 10 sh -c "xwininfo -id $WINDOW | grep -q 'Absolute upper-left X: *130$'" ||
  fail "the restarted program did not read the settings back (window at x $(window_x))"
# The tiny look-alike models fail the start-up check of their size, so the guide opens again.
leave_guide "$LINES"
speak "$CHOSEN"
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
for f in "$DEFAULT_TRANSCRIPT" "$TRANSCRIPT"; do
  grep -q '\] 好' "$f" || fail "removing the package took the user's transcript $f"
done
[ -s "$MODEL" ] || fail "removing the package took the user's models"
echo "package_test: installed, started as $USER_NAME from the desktop entry, the guide fetched the" \
  "public models from a mirror, a transcript line in $DEFAULT_TRANSCRIPT, settings kept in" \
  "$SETTINGS across a restart, then a line in the chosen folder ($TRANSCRIPT), removed cleanly"
