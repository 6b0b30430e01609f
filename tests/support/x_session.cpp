#include "support/x_session.h"

#include <signal.h>

#include <cstdlib>

namespace {
// Starts `command` in the background from a script that records its pid; 0 on failure.
int start_background(const TempDir& dir, const std::string& name, const std::string& command) {
    std::string pidfile = dir.file(name + ".pid");
    write_file(dir.file(name + ".sh"), "echo $$ > '" + pidfile + "'\nexec " + command + "\n");
    if (run_command("sh '" + dir.file(name + ".sh") + "' </dev/null >'" + dir.file(name + ".log") + "' 2>&1 &") != 0)
        return 0;
    int pid = 0;
    wait_until([&] { return (pid = atoi(read_file(pidfile).c_str())) > 0; }, 10);
    return pid;
}

// openbox sets its check property before it enters its event loop, and what it reads from the
// server before then (a window's map request) waits in its queue until a later event wakes it: a
// window shown in that moment stayed unmapped for good. It is ready once it has answered requests
// from its loop: a switch to the second desktop and back, each asked again until it shows.
bool answers_from_its_loop() {
    for (const char* desktop : {"1", "0"}) {
        std::string ask = std::string("xdotool set_desktop ") + desktop +
                          " 2>/dev/null; xprop -root _NET_CURRENT_DESKTOP | grep -q '= " + desktop + "$'";
        if (!wait_until([&] { return run_command(ask) == 0; }, 20)) return false;
    }
    return true;
}

bool wm_checks() { return run_command("xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1") == 0; }

void stop_pid(int pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && process_alive(pid); ++i) plat_sleep_ms(20);
}
}  // namespace

XSession::XSession() {
    std::string dpy_file = dir_.file("display");
    // Without -noreset the server resets when its last client leaves and drops every client still
    // connecting: openbox, starting while the first xprop below quit, died with "Failed to open
    // the display".
    xvfb_ = start_background(dir_, "xvfb",
                             "Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>'" + dpy_file + "'");
    if (!xvfb_ || !wait_until([&] { return read_file(dpy_file).find('\n') != std::string::npos; }, 20)) {
        error_ = "Xvfb did not start: " + read_file(dir_.file("xvfb.log"));
        return;
    }
    std::string number = read_file(dpy_file);
    display_ = ":" + number.substr(0, number.find('\n'));
    env_ = std::make_unique<ScopedEnv>("DISPLAY", display_.c_str());
    wm_ = start_background(dir_, "openbox", "openbox --sm-disable");
    ready_ = wm_ && wait_until(wm_checks, 20) && answers_from_its_loop();
    if (!ready_) error_ = "openbox did not start: " + servers();
}

XSession::~XSession() { stop(); }

void XSession::stop() {
    stop_pid(wm_);
    stop_pid(xvfb_);
    wm_ = xvfb_ = 0;
}

std::string XSession::servers() const {
    return "Xvfb on " + display_ + (process_alive(xvfb_) ? " running" : " gone") + ":\n" +
           read_file(dir_.file("xvfb.log")) + "openbox " + (process_alive(wm_) ? "running" : "gone") + ":\n" +
           read_file(dir_.file("openbox.log"));
}

std::string XSession::state() const {
    std::string tree, named, managed;
    run_command("xwininfo -root -tree 2>&1", &tree);
    run_command(
        "for w in $(xdotool search --name . 2>/dev/null); do xwininfo -id $w | grep -E 'Window id|Map State'; done",
        &named);
    run_command("xprop -root _NET_CLIENT_LIST 2>&1", &managed);
    return "windows:\n" + tree + named + managed + servers();
}
