# A private desktop session for the scripts that run the real program (sourced, not run):
# a work folder, processes started under known pids and stopped again in reverse order at exit,
# Xvfb with openbox and xcompmgr, and a PulseAudio with a null sink.
#   session_begin NAME       work folder $WORK (mode 0700), $PIDS, the exit trap
#   start NAME COMMAND...    runs the command in the background; output in $WORK/NAME.log
#   wait_for SECONDS CMD...  polls until the command succeeds, for at most SECONDS
#   session_x                Xvfb 1280x800 (TQ_SCREEN: another size), openbox, xcompmgr; exports DISPLAY
#   session_pulse SINK [USER]  PulseAudio with the null sink SINK (run as USER when given, so that
#                            programs of that user may connect); exports PULSE_SERVER
#   session_tone FILE        writes a WAV of one tone burst (one sentence for the synthetic
#                            recogniser, which writes "好" while there is sound) and quiet after it
#   session_wine             a Wine prefix of its own in $WORK/wine with its server up (call after
#                            session_x: Wine stays on the display it starts on); exports WINEPREFIX

session_cleanup() {
  local i
  [ -z "${SESSION_WINE:-}" ] || WINEPREFIX="$SESSION_WINE" wineserver -k 2>/dev/null || true
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    kill "${PIDS[$i]}" 2>/dev/null || true
  done
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    for _ in $(seq 50); do kill -0 "${PIDS[$i]}" 2>/dev/null || break; sleep 0.1; done
  done
  rm -rf "$WORK"
}

session_begin() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  chmod 700 "$WORK"
  PIDS=()
  trap session_cleanup EXIT
}

start() {
  local name=$1; shift
  sh -c 'echo $$ > "$0"; exec "$@"' "$WORK/$name.pid" "$@" >"$WORK/$name.log" 2>&1 &
  for _ in $(seq 100); do [ -s "$WORK/$name.pid" ] && break; sleep 0.05; done
  PIDS+=("$(cat "$WORK/$name.pid")")
}

# By the clock, not by the number of tries: a command that itself takes time (a click, a sound
# played) gets no more than the seconds given.
wait_for() {
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

session_x() {
  exec 3>"$WORK/display"
  # -noreset: a server that resets when its last client leaves drops the clients still connecting.
  start xvfb Xvfb -displayfd 3 -screen 0 "${TQ_SCREEN:-1280x800}x24" -nolisten tcp -noreset
  exec 3>&-
  wait_for 20 test -s "$WORK/display" || return 1
  export DISPLAY=":$(head -n1 "$WORK/display")"
  start openbox openbox --sm-disable
  start xcompmgr xcompmgr
  wait_for 10 xprop -root _NET_SUPPORTING_WM_CHECK || return 1
  # openbox sets that property before its event loop runs, and a window mapped in between can
  # stay unmanaged: ready once it has switched to the second desktop and back on request.
  wait_for 20 desktop_is 1 && wait_for 20 desktop_is 0
}

# Asks the window manager for desktop $1 (again on every call) and says whether it is shown.
desktop_is() {
  xdotool set_desktop "$1" 2>/dev/null
  xprop -root _NET_CURRENT_DESKTOP | grep -q "= $1\$"
}

session_pulse() {
  local home="$WORK/pulse" as=()
  mkdir -p "$home"
  if [ -n "${2:-}" ]; then
    chown "$2" "$home"
    as=(runuser -u "$2" --)
  fi
  ${as[@]+"${as[@]}"} env XDG_RUNTIME_DIR="$home" HOME="$home" PULSE_STATE_PATH="$home/state" \
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target=file:"$home/pulse.log" \
    -L 'module-native-protocol-unix auth-anonymous=1' \
    -L "module-null-sink sink_name=$1 rate=48000 channels=2" -L module-always-sink </dev/null >/dev/null 2>&1
  wait_for 10 test -s "$home/pulse/pid" || return 1
  PIDS+=("$(cat "$home/pulse/pid")")
  export PULSE_SERVER="unix:$home/pulse/native" PULSE_COOKIE="$home/cookie"
  wait_for 10 pactl info
}

session_tone() {
  /usr/bin/python3 - "$1" <<'EOF'
import math, struct, sys, wave
rate = 16000
pieces = [(0.3, 0.0), (1.2, 0.5), (3.0, 0.0)]  # one sentence, then quiet while it is shown
frames = bytearray()
for seconds, amplitude in pieces:
    for i in range(int(seconds * rate)):
        frames += struct.pack('<h', int(amplitude * 32767 * math.sin(2 * math.pi * 440 * i / rate)))
with wave.open(sys.argv[1], 'wb') as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
EOF
}

session_wine() {
  export WINEPREFIX="$WORK/wine" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="winemenubuilder.exe=d"
  SESSION_WINE="$WINEPREFIX"
  # Without .NET and HTML engines, whose installers would wait for an answer.
  WINEDLLOVERRIDES="$WINEDLLOVERRIDES;mscoree,mshtml=" wineboot -i >"$WORK/wineboot.log" 2>&1 || return 1
  wineserver -w
  bash "$(dirname "${BASH_SOURCE[0]}")/wine_up.sh"
}
