// The real program in a program folder of its own, on the test's X server and sound server.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/pulse_daemon.h"
#include "support/test_support.h"
#include "support/x_session.h"

constexpr double kProgramWaitS = 30.0;

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

inline int geometry_field(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -1 : atoi(text.c_str() + at + label.size());
}

// Where the X server has window `id`.
inline Geometry geometry_of(const std::string& id) {
    std::string out;
    run_command("xwininfo -id " + id, &out);
    return Geometry{geometry_field(out, "Absolute upper-left X:"), geometry_field(out, "Absolute upper-left Y:"),
                    geometry_field(out, "Width:"), geometry_field(out, "Height:")};
}

// The visible windows titled exactly "Tarnquil" (the overlay), one id a line.
inline std::string overlay_windows() {
    std::string ids;
    run_command("xdotool search --onlyvisible --name '^Tarnquil$' 2>/dev/null", &ids);
    return ids;
}

// A copy of the program with its runtime libraries and generated models; it keeps its settings and
// transcripts beside itself. The settings file holds `settings` before the first start. Its user
// folders (XDG_CONFIG_HOME, XDG_DATA_HOME) are the test's "home/config" and "home/data".
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& settings = "{\n  \"onboard_done\": 1,\n  \"punct\": 1\n}\n") {
        ok_ = run_command("/usr/bin/python3 '" TQ_SOURCE_DIR "/tools/gen_asr_models.py' '" + dir_.file("models") +
                          "' >/dev/null 2>&1") == 0 &&
              run_command("mkdir -p '" + app() + "/bin' && cp '" TQ_BINARY_DIR "/tarnquil' '" + app() +
                          "/' && ln -s '" TQ_BINARY_DIR "/bin/linux' '" + app() + "/bin/linux'") == 0;
        write_file(app() + "/tarnquil.json", settings);
    }
    bool ready() const { return ok_; }
    std::string app() const { return dir_.file("app"); }
    const TempDir& dir() const { return dir_; }
    std::string settings() const { return read_file(app() + "/tarnquil.json"); }
    // What the next starts add to the program's environment ("NAME='value' ...").
    void set_env(const std::string& env) { env_ = env; }
    // The program's log (its LOCALAPPDATA is a folder of the test's).
    std::string log() const { return read_file(dir_.file("log/Tarnquil/tarnquil.log")); }

    // Starts the program as a player of `pulse` (stopped with it at the latest); its output goes to
    // `out`, and its exit status to `out`.status once it ends. The pid of the shell waiting for it.
    int start(PulseDaemon& pulse, const std::string& out = "tarnquil.out") {
        std::string command = "sh -c \"'" + app() + "/tarnquil' >'" + dir_.file(out) + "' 2>&1; echo \\$? >'" +
                              dir_.file(out) + ".status'\"";
        return pulse.start_player(command, "LOCALAPPDATA='" + dir_.file("log") + "' TQ_MODEL_DIR='" +
                                               dir_.file("models/asr-a") + "' TQ_PUNCT_DIR='" +
                                               dir_.file("models/punct") + "' TQ_MT_DIR='" + dir_.file("mt") +
                                               "' XDG_CONFIG_HOME='" + dir_.file("home/config") + "' XDG_DATA_HOME='" +
                                               dir_.file("home/data") + "' " + env_);
    }
    // The program itself under the shell `pid` that start() answered; 0 while there is none.
    static int program_of(int pid) {
        std::string p = std::to_string(pid);
        return atoi(read_file("/proc/" + p + "/task/" + p + "/children").c_str());
    }
    // The exit status written after the start with output `out`; -1 while it runs.
    int status(const std::string& out = "tarnquil.out") const {
        std::string s = read_file(dir_.file(out + ".status"));
        return s.empty() ? -1 : atoi(s.c_str());
    }

    // Starts the program and waits for its overlay; the window's id, or empty (with *pid of the last
    // start). On a loaded machine a display that has just come up may refuse the program's first
    // connection (it then exits at once): a bounded number of starts.
    std::string start_shown(PulseDaemon& pulse, int* pid) {
        std::string id;
        for (int attempt = 0; attempt < 3 && id.empty(); ++attempt) {
            *pid = start(pulse);
            if (*pid <= 0) return "";
            wait_until([&] { return !(id = overlay_windows()).empty() || !process_alive(*pid); }, kProgramWaitS);
            if (process_alive(*pid)) break;  // still running: no further start
        }
        return id.substr(0, id.find('\n'));
    }

private:
    TempDir dir_;
    bool ok_ = false;
    std::string env_;
};
