/*
 * Runs a sound server in a temporary folder and drives pactl, paplay and libpulse against it. The
 * derived constructors call start(), which has launch() spawn the processes and then polls pactl
 * until testsink is the default sink; restart() does the same after stop(). Server pids are kept
 * in pids_ and player pids in players_, because stop() ends only the servers, while players end
 * through stop_player() or on destruction.
 */
#include "support/pulse_daemon.h"

#include <pulse/pulseaudio.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>

#include "platform/platform.h"
#include "support/pipewire_daemon.h"
#include "support/test_wav.h"

namespace {
constexpr double kStartLimitS = 10.0;
constexpr double kStopLimitS = 5.0;

// Steps on by one character, so overlapping matches count too: "aa" occurs twice in "aaa".
int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// Filled by on_source_output while the main loop runs. Streams beyond the 32nd are dropped, so one
// pass kills at most 32.
struct KillList {
    uint32_t index[32];
    int count;
    bool done;
};

void on_source_output(pa_context*, const pa_source_output_info* i, int eol, void* userdata) {
    KillList* list = (KillList*)userdata;
    // eol is positive at the end of the list and negative on an error; both end the wait, as no
    // more entries follow.
    if (eol)
        list->done = true;
    else if (i && list->count < 32)
        list->index[list->count++] = i->index;
}

// Stores 1 or -1, never 0, because the waiting loop takes 0 as "no answer yet".
void on_killed(pa_context*, int success, void* userdata) { *(int*)userdata = success ? 1 : -1; }
}  // namespace

// The initialisers read dir_, which is declared first and so exists already. For the same reason
// it is destroyed last, after the environment has been restored.
SoundServer::SoundServer(const std::string& socket, const std::string& runtime)
    : socket_(dir_.path() + "/" + socket),
      player_env_(runtime.empty() ? "" : "XDG_RUNTIME_DIR='" + dir_.path() + "/" + runtime + "'"),
      server_env_("PULSE_SERVER", ("unix:" + dir_.path() + "/" + socket).c_str()),
      cookie_env_("PULSE_COOKIE", (dir_.path() + "/cookie").c_str()) {
    run_command("chmod 700 '" + dir_.path() + "'");
}

// The servers are down by now: the derived destructors call stop() before this body runs.
SoundServer::~SoundServer() {
    for (int pid : players_) kill(pid, SIGTERM);
}

// Must be called from a derived constructor or later, since launch() is pure virtual here. Each
// failure path calls stop(), so no half-started server stays behind.
void SoundServer::start() {
    running_ = false;
    if (!launch()) {
        stop();
        return;
    }
    // Ready once testsink is the default: PipeWire's pulse server answers before WirePlumber has
    // chosen a default sink, and a capture opened then finds no default monitor.
    double deadline = plat_now_seconds() + kStartLimitS;
    std::string info;
    // pactl must succeed and also name testsink; an answer with another default sink keeps the
    // loop waiting.
    while (pactl("info", &info) != 0 || info.find("Default Sink: testsink\n") == std::string::npos) {
        if (plat_now_seconds() > deadline) {
            error_ = "the sound server does not answer on " + socket_ + " with testsink as its default: " + info;
            stop();
            return;
        }
        plat_sleep_ms(50);
    }
    running_ = true;
}

void SoundServer::stop() {
    running_ = false;
    // Backwards, so that clients such as pipewire-pulse end before the servers they depend on.
    // Each process gets its own limit of 5 s, so four that hang take about 20 s.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
        kill(*it, SIGTERM);
        // Bounded wait so the folder is not pulled away under a server still writing to it.
        for (double end = plat_now_seconds() + kStopLimitS; process_alive(*it) && plat_now_seconds() < end;)
            plat_sleep_ms(20);
    }
    pids_.clear();
}

bool SoundServer::restart() {
    stop();
    start();
    return running_;
}

int SoundServer::pactl(const std::string& args, std::string* out) {
    return run_command("pactl " + args + " 2>/dev/null", out);
}

// Three times 1.0 s of 440 Hz and 1.2 s of silence: 6.6 s, or 105600 samples at 16 kHz. The last
// pause lets the third burst end before the stream does.
int SoundServer::play_tone_bursts(const std::string& wav) {
    std::vector<WavPiece> pieces;
    for (int i = 0; i < 3; ++i) {
        pieces.push_back({1.0, 440, 0.5});
        pieces.push_back({1.2, 0, 0});
    }
    wav_write(wav, 16000, 1, 16, wav_signal(16000, pieces));
    return start_player("paplay -d testsink '" + wav + "'");
}

// The shell writes its own pid and is then replaced by env and in turn by the command, so the pid
// in the file is the player's. That holds only when `command` is a single program call, not a
// pipeline or list. The counter gives each player its own pid file, so the wait below cannot read
// an earlier player's.
int SoundServer::start_player(const std::string& command, const std::string& env) {
    // A script file keeps the caller's quoting intact; `exec` keeps the pid it wrote.
    std::string base = dir_.path() + "/player." + std::to_string(player_count_++);
    std::string pidfile = base + ".pid";
    write_file(base + ".sh", "echo $$ > '" + pidfile + "'\nexec env " + player_env_ + " " + env + " " + command + "\n");
    if (run_command("sh '" + base + ".sh' </dev/null >/dev/null 2>&1 &") != 0) return 0;
    // The background start returns at once, so the file may be absent or empty for a moment; atoi
    // then gives 0 and the loop goes on.
    double deadline = plat_now_seconds() + kStartLimitS;
    int pid = 0;
    while ((pid = atoi(read_file(pidfile).c_str())) <= 0 && plat_now_seconds() < deadline) plat_sleep_ms(10);
    if (pid > 0) players_.push_back(pid);
    return pid > 0 ? pid : 0;
}

// Signals only pids still in players_, so a second call with the same pid does nothing.
void SoundServer::stop_player(int pid) {
    auto it = std::find(players_.begin(), players_.end(), pid);
    if (it == players_.end()) return;
    kill(pid, SIGTERM);
    players_.erase(it);
}

// Uncorked streams are counted, as a stream that exists may still be paused. More than `count`
// also passes, and the check runs once even with a limit of 0.
bool SoundServer::wait_sink_inputs(int count, double limit_s) {
    double deadline = plat_now_seconds() + limit_s;
    do {
        std::string out;
        if (pactl("list sink-inputs", &out) == 0 && count_of(out, "Corked: no") >= count) return true;
        plat_sleep_ms(50);
    } while (plat_now_seconds() < deadline);
    return false;
}

int SoundServer::kill_recordings() {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "test killer");
    int killed = 0;
    double deadline = plat_now_seconds() + kStartLimitS;
    // Turns the asynchronous libpulse calls into bounded waits. The deadline is shared by the
    // connection, the listing and all kills, so the whole call is limited to about 10 s. done() is
    // asked again at the end because the loop may also stop on the deadline or a main loop error.
    auto run_until = [&](auto done) {
        while (!done() && plat_now_seconds() < deadline && pa_mainloop_iterate(loop, 0, nullptr) >= 0) plat_sleep_ms(1);
        return done();
    };
    // The null server name makes libpulse use PULSE_SERVER, which the constructor set; NOAUTOSPAWN
    // keeps it from starting another server when none answers.
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
        run_until([&] { return pa_context_get_state(ctx) == PA_CONTEXT_READY; })) {
        KillList list = {};
        pa_operation_unref(pa_context_get_source_output_info_list(ctx, on_source_output, &list));
        run_until([&] { return list.done; });
        for (int i = 0; i < list.count; ++i) {
            int answer = 0;
            pa_operation_unref(pa_context_kill_source_output(ctx, list.index[i], on_killed, &answer));
            // Adds 1 only when an answer came and reported success.
            killed += run_until([&] { return answer != 0; }) && answer > 0;
        }
    }
    pa_context_disconnect(ctx);
    pa_context_unref(ctx);
    pa_mainloop_free(loop);
    return killed;
}

PulseDaemon::PulseDaemon() : SoundServer("pulse/native", "") { start(); }

// With XDG_RUNTIME_DIR set to the folder, the socket and pid file appear under "pulse/", which
// matches the "pulse/native" given to the base class. `-n` skips the default script, so only the
// modules named here are loaded.
bool PulseDaemon::launch() {
    const std::string& d = dir_.path();
    std::string cmd = "XDG_RUNTIME_DIR='" + d + "' HOME='" + d + "' PULSE_STATE_PATH='" + d +
                      "/state' pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target=file:'" + d +
                      "/pulse.log' -L 'module-native-protocol-unix auth-anonymous=1'"
                      " -L 'module-null-sink sink_name=testsink rate=48000 channels=2' -L module-always-sink"
                      " </dev/null >/dev/null 2>&1";
    if (run_command(cmd) != 0) {
        error_ = "pulseaudio did not start: " + read_file(d + "/pulse.log");
        return false;
    }
    // The daemon detaches from the shell that started it, so its pid has to come from its own pid
    // file.
    int pid = atoi(read_file(d + "/pulse/pid").c_str());
    if (pid > 0) pids_.push_back(pid);
    return true;
}

const char* sound_server_name(SoundServerKind kind) {
    return kind == SoundServerKind::kPipeWire ? "PipeWire" : "PulseAudio";
}

// Returns an object even when the start failed, so callers check started() before using it.
std::unique_ptr<SoundServer> sound_server_start(SoundServerKind kind) {
    if (kind == SoundServerKind::kPipeWire) return std::make_unique<PipeWireDaemon>();
    return std::make_unique<PulseDaemon>();
}
