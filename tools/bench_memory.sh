#!/usr/bin/env bash
# Runs the real program for ten minutes in a private session (Xvfb, openbox, a PulseAudio null
# sink) on the synthetic models, with speech-like tone bursts playing the whole time, and reports
# its resident memory after one and after ten minutes. Goal: no growth beyond 1 MB.
#   bash tools/bench_memory.sh [BUILD_DIR]     (tools/bench.sh memory runs it on build-bench)
#   TQ_MEMORY_MINUTES   length of the run (default 10; the first sample stays at one minute)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=$(cd "${1:-build-bench}" && pwd)
MINUTES=${TQ_MEMORY_MINUTES:-10}
PY=/usr/bin/python3
# shellcheck source=tools/session.sh
. tools/session.sh
session_begin tq-memory
session_x || { echo "memory: Xvfb did not start" >&2; exit 1; }
session_pulse bench || { echo "memory: pulseaudio did not answer" >&2; exit 1; }

$PY tools/gen_asr_models.py "$WORK/models" >/dev/null
$PY tools/gen_mt_models.py "$WORK/mt-variants" >/dev/null
mkdir -p "$WORK/mt" "$WORK/app/bin"
ln -s "$WORK/mt-variants/word" "$WORK/mt/opus-mt-zh-en"
ln -s "$WORK/mt-variants/word" "$WORK/mt/opus-mt-en-zh"
cp "$BUILD/tarnquil" "$WORK/app/tarnquil"
ln -s "$BUILD/bin/linux" "$WORK/app/bin/linux"
printf '{\n  "onboard_done": 1,\n  "punct": 1,\n  "translate": 1\n}\n' >"$WORK/app/tarnquil.json"

# Twenty seconds of sentences of 0.4 to 2.5 s with pauses between them, played in a loop.
$PY - "$WORK/speech.wav" <<'PYEOF'
import math, random, struct, sys, wave
rate, rng, frames = 16000, random.Random(7), bytearray()
while len(frames) < 20 * rate * 2:
    for seconds, amplitude in ((rng.uniform(0.4, 2.5), 0.5), (rng.uniform(0.8, 2.0), 0.0)):
        f = rng.choice((220, 330, 440))
        for i in range(int(seconds * rate)):
            frames += struct.pack('<h', int(amplitude * 32767 * math.sin(2 * math.pi * f * i / rate)))
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
PYEOF

LOG="$WORK/log/Tarnquil/tarnquil.log"
LOCALAPPDATA="$WORK/log" TQ_UPDATE_URL=http://127.0.0.1:1 TQ_MODEL_DIR="$WORK/models/asr-a" \
  TQ_PUNCT_DIR="$WORK/models/punct" TQ_MT_DIR="$WORK/mt" start tarnquil "$WORK/app/tarnquil"
PID=$(cat "$WORK/tarnquil.pid")
wait_for 30 grep -q '\[pipe\] 启动' "$LOG" || { echo "memory: recognition did not start" >&2; cat "$LOG" >&2; exit 1; }
start player sh -c "while paplay -d bench '$WORK/speech.wav'; do :; done"

rss() { awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$PID/status"; }
sleep 60
early=$(rss)
echo "memory: resident $early MB after 1 minute"
sleep $((MINUTES * 60 - 60))
late=$(rss)
kill -0 "$PID" || { echo "memory: the program ended early" >&2; exit 1; }
lines=$(grep -c '^\[' "$WORK/app/transcripts/"* 2>/dev/null | awk -F: '{ n += $NF } END { print n + 0 }')
echo "memory: resident $late MB after $MINUTES minutes; $lines transcript lines"
growth=$(awk -v a="$early" -v b="$late" 'BEGIN { printf "%.3f", b - a }')
verdict=$(awk -v g="$growth" 'BEGIN { print (g <= 1.0 ? "held" : "not held") }')
printf 'goal\tresident memory growth, minute 1 to %d, real program\t%s MB\t<= 1.000 MB\t%s\n' "$MINUTES" "$growth" "$verdict"
