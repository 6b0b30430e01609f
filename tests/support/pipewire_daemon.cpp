/*
 * Builds a private PipeWire session out of four background processes. The constructor lays out the
 * folders and the sink configuration, puts the matching variables into env_, and only then calls
 * start() of the base class, which calls back into launch(). spawn() records each pid in pids_, so
 * the stop() of the base class can end whatever had been started, even after a launch() that
 * failed halfway.
 */
#include "support/pipewire_daemon.h"

#include <cstdlib>

#include "platform/platform.h"

namespace {
constexpr double kSocketLimitS = 10.0;

// The test sink, declared so that it exists from the start and WirePlumber makes it the default
// (otherwise it offers its fallback "auto_null" until a sink appears).
constexpr const char* kSinkConf = R"(context.objects = [
    { factory = adapter
      args = { factory.name = support.null-audio-sink node.name = testsink node.description = testsink
               media.class = Audio/Sink object.linger = true audio.position = [ FL FR ] audio.rate = 48000
               monitor.channel-volumes = true } }
]
)";

// Uses `test -e` because the awaited paths are sockets, which cannot be opened and read like
// files. A stale socket would pass at once, hence the removal at the top of launch().
bool wait_for_file(const std::string& path) {
    for (double end = plat_now_seconds() + kSocketLimitS; plat_now_seconds() < end; plat_sleep_ms(20))
        if (run_command("test -e '" + path + "'") == 0) return true;
    return false;
}
}  // namespace

PipeWireDaemon::PipeWireDaemon() : SoundServer("runtime/pulse/native", "runtime") {
    const std::string& d = dir_.path();
    run_command("mkdir -p '" + d + "/runtime' '" + d + "/home' '" + d + "/config/pipewire/pipewire.conf.d' '" + d +
                "/state' '" + d + "/data' '" + d + "/cache' && chmod 700 '" + d + "/runtime'");
    write_file(d + "/config/pipewire/pipewire.conf.d/testsink.conf", kSinkConf);
    env_ = "HOME='" + d + "/home' XDG_RUNTIME_DIR='" + d + "/runtime' XDG_CONFIG_HOME='" + d +
           "/config' XDG_STATE_HOME='" + d + "/state' XDG_DATA_HOME='" + d + "/data' XDG_CACHE_HOME='" + d +
           "/cache' DBUS_SESSION_BUS_ADDRESS='unix:path=" + d + "/runtime/bus'";
    start();
}

// The redirections matter: run_command reads until its pipe closes, so a daemon that kept standard
// output would block it. A pid only proves the fork, not that the program runs.
int PipeWireDaemon::spawn(const std::string& command, const std::string& log) {
    std::string out;
    if (run_command("env " + env_ + " " + command + " </dev/null >>'" + dir_.path() + "/" + log + "' 2>&1 & echo $!",
                    &out) != 0)
        return 0;
    int pid = atoi(out.c_str());
    if (pid > 0) pids_.push_back(pid);
    return pid;
}

bool PipeWireDaemon::launch() {
    const std::string& d = dir_.path();
    // A restart finds the previous sockets: gone processes leave them behind.
    run_command("rm -f '" + d + "/runtime/bus' '" + d + "/runtime/pipewire-0' '" + d + "/runtime/pipewire-0.lock'");
    // Without the session bus WirePlumber exits and the default sink cannot be set.
    if (!spawn("dbus-daemon --session --nofork --nopidfile --address='unix:path=" + d + "/runtime/bus'", "dbus.log") ||
        !wait_for_file(d + "/runtime/bus")) {
        error_ = "dbus-daemon did not start: " + read_file(d + "/dbus.log");
        return false;
    }
    if (!spawn("pipewire", "pipewire.log") || !wait_for_file(d + "/runtime/pipewire-0")) {
        error_ = "pipewire did not start: " + read_file(d + "/pipewire.log");
        return false;
    }
    // Neither is awaited here; start() polls until both have done their part.
    if (!spawn("wireplumber", "wireplumber.log") || !spawn("pipewire-pulse", "pipewire-pulse.log")) {
        error_ = "wireplumber or pipewire-pulse did not start";
        return false;
    }
    return true;
}
