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
# With TQ_WINDOWS=1 it does the same with tarnquil.exe of build-win under Wine (always in the
# private session, with a Wine folder of its own), and the screenshot is overlay-wine.png beside
# the Linux one. Wine's WASAPI records no loopback, so that program listens to "系统声音 +
# 麦克风": its default microphone is the monitor of the sink the tone plays into.
# Everything it started is stopped again by pid.
#   TQ_BUILD_DIR       build folder (default: build, or build-win with TQ_WINDOWS=1)
#   TQ_DEMO_OUT        where the screenshot goes (default: <build folder>/demo-out; build/demo-out
#                      with TQ_WINDOWS=1)
#   TQ_DEMO_HEADLESS   1: use the private session even when DISPLAY is set
#   TQ_DEMO_NO_BUILD   1: skip tools/bootstrap.sh (the build folder is ready)
#   TQ_DEMO_CHECK      1: fail unless the translation arrives and the overlay shows the subtitles
#                      (the screenshot before the sound and the one after differ there); the test
#                      of the real program under Wine runs the demo so
set -euo pipefail
cd "$(dirname "$0")/.."
WINDOWS="${TQ_WINDOWS:-0}"
if [ -z "${TQ_DEMO_NO_BUILD:-}" ]; then
  if [ "$WINDOWS" = 1 ]; then TQ_WINDOWS=1 bash tools/bootstrap.sh; else bash tools/bootstrap.sh; fi
fi
unset TQ_WINDOWS
CHECK="${TQ_DEMO_CHECK:-0}"
if [ "$WINDOWS" = 1 ]; then
  BUILD=$(cd "${TQ_BUILD_DIR:-build-win}" && pwd)
  PROGRAM=tarnquil.exe RUNTIME=bin/win SHOT=overlay-wine.png
else
  BUILD=$(cd "${TQ_BUILD_DIR:-build}" && pwd)
  PROGRAM=tarnquil RUNTIME=bin/linux SHOT=overlay.png
fi

if [ "$WINDOWS" != 1 ] && [ -n "${DISPLAY:-}" ] && [ "${TQ_DEMO_HEADLESS:-0}" != 1 ]; then
  bash tools/get_models.sh --dir "$BUILD" || echo "demo: starting without every model (see above)" >&2
  exec "$BUILD/tarnquil"
fi

PY=/usr/bin/python3
# The Windows screenshot goes beside the Linux one.
if [ "$WINDOWS" = 1 ]; then OUT=${TQ_DEMO_OUT:-build/demo-out}; else OUT=${TQ_DEMO_OUT:-$BUILD/demo-out}; fi
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
TOOLS=$PWD/tools
# shellcheck source=tools/session.sh
. tools/session.sh
session_begin tq-demo
echo "demo: private X server, window manager and compositor"
session_x || { echo "demo: Xvfb did not start" >&2; exit 1; }
echo "demo: private PulseAudio with a null sink"
session_pulse demo || { echo "demo: pulseaudio did not answer" >&2; exit 1; }
LOG="$WORK/log/Tarnquil/tarnquil.log"
SETTINGS='{\n  "translate": 1\n}\n'
if [ "$WINDOWS" = 1 ]; then
  echo "demo: a Wine folder of its own on $DISPLAY"
  session_wine || { echo "demo: Wine did not start:" >&2; cat "$WORK/wineboot.log" >&2; exit 1; }
  # Wine records its default microphone: the monitor of the sink the tone plays into.
  pactl set-default-source demo.monitor
  SETTINGS='{\n  "translate": 1,\n  "src_mode": 1\n}\n'
  # Wine gives its programs a LOCALAPPDATA in the Wine folder.
  LOG="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/Tarnquil/tarnquil.log"
fi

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
cp "$BUILD/$PROGRAM" "$APP/$PROGRAM"
ln -s "$BUILD/$RUNTIME" "$APP/$RUNTIME"
# shellcheck disable=SC2059
printf "$SETTINGS" >"$APP/tarnquil.json"

echo "demo: starting $PROGRAM on $DISPLAY; its guide fetches the models from $SITE_URL"
cd "$APP"  # where it looks for its translation models
if [ "$WINDOWS" = 1 ]; then
  TQ_UPDATE_URL="$SITE_URL" start tarnquil bash "$TOOLS/wine_run.sh" "./$PROGRAM"
else
  LOCALAPPDATA="$WORK/log" TQ_UPDATE_URL="$SITE_URL" start tarnquil "./$PROGRAM"
fi
cd - >/dev/null
overlay_shown() { xdotool search --onlyvisible --name '^Tarnquil$'; }
# Its title in either language: Wine gives the program the user's interface language (English where
# the locale says none).
guide_shown() { xdotool search --onlyvisible --name '^Tarnquil (引导|Guide)$'; }
wait_for 30 overlay_shown || { echo "demo: no overlay window" >&2; cat "$WORK/tarnquil.log" "$LOG" >&2; exit 1; }
wait_for 20 guide_shown || { echo "demo: no guide window" >&2; cat "$LOG" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$(guide_shown | head -n1)")"
# "开始使用" answers with a notice until the downloaded models count as ready.
started() {
  xdotool mousemove $((X + 428 + 75)) $((Y + HEIGHT - 52 + 17)) click 1
  sleep 0.5
  grep -q '\[pipe\] 启动' "$LOG"
}
wait_for 60 started || { echo "demo: recognition did not start; the program's log:" >&2; cat "$LOG" >&2; exit 1; }
sleep 2  # recognition starts on its own thread
eval "$(xdotool getwindowgeometry --shell "$(overlay_shown | head -n1)")"
/usr/bin/import -window root "$WORK/before.png"

echo "demo: playing a tone burst into the sink"
session_tone "$WORK/clip.wav"
start player paplay -d demo "$WORK/clip.wav"

transcript() { cat "$APP"/transcripts/* 2>/dev/null; }
has_subtitle() { transcript | grep -q '好'; }
has_translation() { transcript | grep -q -- '->'; }
if ! wait_for 40 has_subtitle; then
  echo "demo: no subtitles appeared; the program's log:" >&2
  cat "$LOG" >&2 2>/dev/null || true
  exit 1
fi
if ! wait_for 20 has_translation; then
  echo "demo: no translation arrived (see the log)" >&2
  [ "$CHECK" != 1 ] || { cat "$LOG" >&2; exit 1; }
fi
sleep 1
/usr/bin/import -window root "$OUT/$SHOT"
echo "demo: screenshot $OUT/$SHOT"
if [ "$CHECK" = 1 ]; then
  # The overlay's text area (below its control bar) before the sound and now: the subtitle and
  # its translation change a good part of it.
  area="${WIDTH}x$((HEIGHT - 48))+$X+$((Y + 48))"
  /usr/bin/convert "$WORK/before.png" -crop "$area" +repage "$WORK/before-text.png"
  /usr/bin/convert "$OUT/$SHOT" -crop "$area" +repage "$WORK/after-text.png"
  changed=$(/usr/bin/compare -metric AE -fuzz 25% "$WORK/before-text.png" "$WORK/after-text.png" null: 2>&1 || true)
  echo "demo: $changed pixels of the overlay's text area changed"
  [ "${changed%%.*}" -gt 400 ] 2>/dev/null || { echo "demo: the overlay shows no subtitles" >&2; exit 1; }
fi
echo "demo: transcript"
transcript
