// Private sound servers for one test, reached by libpulse clients through a pulse protocol
// socket of their own: PulseAudio itself (PulseDaemon) or PipeWire with WirePlumber and its pulse
// server (PipeWireDaemon, pipewire_daemon.h). Each lives in its own runtime, state and home
// folders, offers a 48 kHz stereo sink "testsink" as the default sink (its monitor
// "testsink.monitor"), and never exits when idle. While the object lives this process's
// PULSE_SERVER and PULSE_COOKIE point at it, so libpulse clients of the test and the commands it
// runs (pactl, paplay, pacat) use it. Its processes are stopped by their pids on destruction.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

class SoundServer {
public:
    virtual ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // True once the server answers; otherwise error() says why.
    bool started() const { return running_; }
    const std::string& error() const { return error_; }
    const std::string& folder() const { return dir_.path(); }
    // "unix:<socket>"
    std::string server() const { return "unix:" + socket_; }

    // Runs `pactl <args>` against this server; exit status, standard output in *out.
    int pactl(const std::string& args, std::string* out = nullptr);
    // Starts `command` (e.g. "paplay -d testsink tone.wav") in the background with `env`
    // assignments (e.g. "PULSE_PROP='application.process.binary=tone-a'"); returns its pid, 0
    // on failure. Native clients of the server (pw-play) find it too. Players still running are
    // stopped on destruction.
    int start_player(const std::string& command, const std::string& env = "");
    void stop_player(int pid);
    // Writes three 1 s tone bursts with pauses (what the synthetic recogniser hears as "好") to
    // `wav` and plays them into testsink; the player's pid, 0 on failure.
    int play_tone_bursts(const std::string& wav);
    // Waits (bounded) until `pactl list sink-inputs` shows `count` playing streams.
    bool wait_sink_inputs(int count, double limit_s = 10.0);
    // Has the server kill every recording stream (pactl offers no such command); returns how
    // many it killed.
    int kill_recordings();
    // The server goes away and comes back on the same socket, its sink again the default.
    bool restart();

protected:
    // `socket` and, for a server with native clients of its own, their `runtime` folder, both
    // inside the server's folder.
    SoundServer(const std::string& socket, const std::string& runtime);
    // Starts the server's processes and records their pids; false with error_ set on failure.
    virtual bool launch() = 0;
    // Launches and waits (bounded) until the server answers.
    void start();
    // Stops the recorded processes, last started first, and waits (bounded) until they are gone.
    void stop();

    TempDir dir_;
    std::string socket_;
    std::string player_env_;  // what a native client needs to find the server
    std::vector<int> pids_;
    std::string error_;

private:
    bool running_ = false;
    std::vector<int> players_;
    int player_count_ = 0;
    ScopedEnv server_env_;
    ScopedEnv cookie_env_;
};

class PulseDaemon : public SoundServer {
public:
    PulseDaemon();
    ~PulseDaemon() override { stop(); }

private:
    bool launch() override;
};

enum class SoundServerKind { kPulseAudio, kPipeWire };
const char* sound_server_name(SoundServerKind kind);
// A started (or failed, see error()) server of that kind.
std::unique_ptr<SoundServer> sound_server_start(SoundServerKind kind);
