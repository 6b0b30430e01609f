// A private PipeWire for one test: a session bus, pipewire, WirePlumber and pipewire-pulse, each
// started in the background with the test's own runtime, configuration, state, data and cache
// folders, so nothing of the machine's own session is used or touched. The sink "testsink" is
// a null sink declared in the configuration, present from the start.
#pragma once
#include "support/pulse_daemon.h"

class PipeWireDaemon : public SoundServer {
public:
    PipeWireDaemon();
    ~PipeWireDaemon() override { stop(); }

private:
    bool launch() override;
    // Starts `command` in the background with the private folders; its pid, 0 on failure.
    int spawn(const std::string& command, const std::string& log);
    std::string env_;
};
