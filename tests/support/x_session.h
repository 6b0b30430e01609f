// A private X server (Xvfb on a display it picks itself, 1280 x 800 x 24) with the openbox
// window manager. While the object lives DISPLAY points at it. Both are stopped by pid.
#pragma once
#include <memory>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;
    // True once the window manager runs; otherwise error() says why.
    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; }
    // The server goes away under its clients (as at the end of a session): both are stopped now.
    void stop();
    // For failure messages: the window tree with names and geometry, and what openbox logged.
    std::string state() const;

private:
    // Whether each server runs, and what each logged.
    std::string servers() const;

    TempDir dir_;
    int xvfb_ = 0, wm_ = 0;
    bool ready_ = false;
    std::string display_, error_;
    std::unique_ptr<ScopedEnv> env_;
};

// Polls `ok` every 50 ms until it holds or `limit_s` seconds pass; the last answer.
template <typename F>
bool wait_until(F ok, double limit_s) {
    double deadline = plat_now_seconds() + limit_s;
    do {
        if (ok()) return true;
        plat_sleep_ms(50);
    } while (plat_now_seconds() < deadline);
    return ok();
}
