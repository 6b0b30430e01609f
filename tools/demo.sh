#!/usr/bin/env bash
# Builds Tarnquil and shows it working.
#
# On a desktop (DISPLAY set) it fetches the real models into the build folder when they are missing
# (tools/get_models.sh: total size first, a progress bar, nothing fetched when they are there; without
# network it says how to install them by hand) and then starts the program.
# On a machine without a display or sound server it starts its own: Xvfb, openbox, xcompmgr and
# a private PulseAudio with a null sink; serves the synthetic test models from a local update
# site; starts tarnquil as on a first start, so that its guide downloads them, and leaves the
# guide with "开始使用"; plays a tone burst into the sink (the synthetic recogniser writes "好"
# while there is sound); waits until the subtitles show; saves a screenshot and prints the
# transcript.
# Everything it started is stopped again by pid.
#   TQ_BUILD_DIR       build folder (default: build)
#   TQ_DEMO_OUT        where the screenshot goes (default: <build folder>/demo-out)
#   TQ_DEMO_HEADLESS   1: use the private session even when DISPLAY is set
#   TQ_DEMO_NO_BUILD   1: skip tools/bootstrap.sh (the build folder is ready)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -n "${TQ_DEMO_NO_BUILD:-}" ] || bash tools/bootstrap.sh
BUILD=$(cd "${TQ_BUILD_DIR:-build}" && pwd)

if [ -n "${DISPLAY:-}" ] && [ "${TQ_DEMO_HEADLESS:-0}" != 1 ]; then
  bash tools/get_models.sh --dir "$BUILD" || echo "demo: starting without every model (see above)" >&2
  exec "$BUILD/tarnquil"
fi

PY=/usr/bin/python3
OUT=${TQ_DEMO_OUT:-$BUILD/demo-out}
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
# shellcheck source=tools/session.sh
. tools/session.sh
session_begin tq-demo
echo "demo: private X server, window manager and compositor"
session_x || { echo "demo: Xvfb did not start" >&2; exit 1; }
echo "demo: private PulseAudio with a null sink"
session_pulse demo || { echo "demo: pulseaudio did not answer" >&2; exit 1; }

echo "demo: a local update site with the synthetic models"
$PY tools/gen_asr_models.py "$WORK/models" >/dev/null
$PY tools/gen_mt_models.py "$WORK/mt-variants" >/dev/null
SITE="$WORK/site/models"
mkdir -p "$SITE"
cp -r "$WORK/models/asr-a" "$SITE/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20"
cp -r "$WORK/models/punct" "$SITE/punct-ct-transformer-zh-en-int8"
cp -r "$WORK/mt-variants/word" "$SITE/opus-mt-zh-en"
cp -r "$WORK/mt-variants/word" "$SITE/opus-mt-en-zh"
$PY tools/make_manifest.py "$WORK/site" --version 1.0 >/dev/null
start site $PY -u -m http.server --bind 127.0.0.1 --directory "$WORK/site" 0
wait_for 10 grep -q 'port' "$WORK/site.log" || { echo "demo: the update site did not start" >&2; exit 1; }
SITE_URL="http://127.0.0.1:$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$WORK/site.log" | head -n1)"

# The program keeps its settings, models and transcripts beside itself: a folder of its own with
# no models, as on a first start (the settings only ask for live translation).
APP="$WORK/app"
mkdir -p "$APP/bin"
cp "$BUILD/tarnquil" "$APP/tarnquil"
ln -s "$BUILD/bin/linux" "$APP/bin/linux"
printf '{\n  "translate": 1\n}\n' >"$APP/tarnquil.json"

echo "demo: starting tarnquil on $DISPLAY; its guide fetches the models from $SITE_URL"
cd "$APP"  # where it looks for its translation models
LOCALAPPDATA="$WORK/log" TQ_UPDATE_URL="$SITE_URL" start tarnquil ./tarnquil
cd - >/dev/null
wait_for 20 xdotool search --onlyvisible --name '^Tarnquil$' || { echo "demo: no overlay window" >&2; cat "$WORK/tarnquil.log" >&2; exit 1; }
wait_for 20 xdotool search --onlyvisible --name '^Tarnquil 引导$' || { echo "demo: no guide window" >&2; exit 1; }
GUIDE=$(xdotool search --onlyvisible --name '^Tarnquil 引导$' | head -n1)
eval "$(xdotool getwindowgeometry --shell "$GUIDE")"
LOG="$WORK/log/Tarnquil/tarnquil.log"
# "开始使用" answers with a notice until the downloaded models count as ready.
started() {
  xdotool mousemove $((X + 428 + 75)) $((Y + HEIGHT - 52 + 17)) click 1
  sleep 0.5
  grep -q '\[pipe\] 启动' "$LOG"
}
wait_for 60 started || { echo "demo: recognition did not start; the program's log:" >&2; cat "$LOG" >&2; exit 1; }
sleep 2  # recognition starts on its own thread

echo "demo: playing a tone burst into the sink"
session_tone "$WORK/clip.wav"
start player paplay -d demo "$WORK/clip.wav"

transcript() { cat "$APP"/transcripts/* 2>/dev/null; }
has_subtitle() { transcript | grep -q '好'; }
has_translation() { transcript | grep -q -- '->'; }
if ! wait_for 40 has_subtitle; then
  echo "demo: no subtitles appeared; the program's log:" >&2
  cat "$WORK"/log/Tarnquil/*.log >&2 2>/dev/null || true
  exit 1
fi
wait_for 20 has_translation || echo "demo: no translation arrived (see the log)" >&2
sleep 1
/usr/bin/import -window root "$OUT/overlay.png"
echo "demo: screenshot $OUT/overlay.png"
echo "demo: transcript"
transcript
