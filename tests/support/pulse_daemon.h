// A private PulseAudio server for one test: its own runtime, state and home folders, the
// native protocol without cookies, a 48 kHz stereo null sink "testsink" as the default sink
// (its monitor "testsink.monitor"), and no exit when idle. While the object lives this
// process's PULSE_SERVER and PULSE_COOKIE point at it, so libpulse clients of the test and the
// commands it runs (pactl, paplay, pacat) use it. It is stopped by its pid on destruction.
#pragma once
#include <string>
#include <vector>

#include "support/test_support.h"

class PulseDaemon {
public:
    PulseDaemon();
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    // True once the server answers; otherwise error() says why.
    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    const std::string& folder() const { return dir_.path(); }
    // "unix:<folder>/pulse/native"
    std::string server() const;

    // Runs `pactl <args>` against this server; exit status, standard output in *out.
    int pactl(const std::string& args, std::string* out = nullptr);
    // Starts `command` (e.g. "paplay -d testsink tone.wav") in the background with `env`
    // assignments (e.g. "PULSE_PROP='application.process.binary=tone-a'"); returns its pid, 0
    // on failure. Players still running are stopped on destruction.
    int start_player(const std::string& command, const std::string& env = "");
    void stop_player(int pid);
    // Waits (bounded) until `pactl list sink-inputs` shows `count` playing streams.
    bool wait_sink_inputs(int count, double limit_s = 10.0);
    // Has the server kill every recording stream (pactl offers no such command); returns how
    // many it killed.
    int kill_recordings();

private:
    TempDir dir_;
    int pid_ = 0;
    std::string error_;
    std::vector<int> players_;
    int player_count_ = 0;
    ScopedEnv server_env_;
    ScopedEnv cookie_env_;
};
