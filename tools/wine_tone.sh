#!/usr/bin/env bash
# Runs a command (a Windows test program under Wine) beside a private PulseAudio server whose
# default capture device hears a looping sine tone, so that Wine's default microphone records it.
# Exports PULSE_SERVER and TQ_WINE_TONE_HZ (the tone's frequency, 440 unless already set) to the
# command, stops everything it started when it ends, and exits with the command's status.
#
#   tools/wine_tone.sh wine build-win/tests_audio.exe --gtest_filter='WasapiMic*'
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 command [arguments...]" >&2
    exit 2
fi

export TQ_WINE_TONE_HZ="${TQ_WINE_TONE_HZ:-440}"
readonly start_limit_s=10

# Everything of this run lives in its own folder: runs side by side never share a server.
dir=$(mktemp -d "${TMPDIR:-/tmp}/tq-wine-tone.XXXXXX")
chmod 700 "$dir"
server_pid=""
player_pid=""
command_pid=""

stop_pid() {
    local pid=$1
    kill "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

cleanup() {
    [ -z "$command_pid" ] || stop_pid "$command_pid"  # still running only when interrupted
    [ -z "$player_pid" ] || stop_pid "$player_pid"
    [ -z "$server_pid" ] || stop_pid "$server_pid"
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The sink's monitor is the default source: what plays into the sink is what Wine records.
cat >"$dir/server.pa" <<EOF
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=tonesink rate=48000 channels=2
set-default-sink tonesink
set-default-source tonesink.monitor
EOF

HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_STATE_PATH="$dir/state" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=file:"$dir/pulse.log" \
    -F "$dir/server.pa" </dev/null >/dev/null 2>&1 &
server_pid=$!

export PULSE_SERVER="unix:$dir/native"
export PULSE_COOKIE="$dir/cookie"  # so no client writes one into the home folder

deadline=$((SECONDS + start_limit_s))
until pactl info >/dev/null 2>&1; do
    if ! kill -0 "$server_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
        echo "wine_tone: the sound server did not start:" >&2
        cat "$dir/pulse.log" >&2 || true
        exit 1
    fi
    sleep 0.1
done

# The player is the pipeline's last process; when it is stopped, sox ends on the broken pipe.
sox -q -n -t raw -r 48000 -c 2 -e signed -b 16 - synth 3600 sine "$TQ_WINE_TONE_HZ" vol 0.5 |
    pacat --playback -d tonesink --rate=48000 --channels=2 --format=s16le --latency-msec=200 &
player_pid=$!

until pactl list short sink-inputs 2>/dev/null | grep -q .; do
    if ! kill -0 "$player_pid" 2>/dev/null || [ $SECONDS -ge $deadline ]; then
        echo "wine_tone: the tone does not play" >&2
        exit 1
    fi
    sleep 0.1
done

# In the background so that an interruption is handled at once, not after the command ends.
"$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=""
exit "$status"
