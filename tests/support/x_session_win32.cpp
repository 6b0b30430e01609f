// Under Wine the X server is the one the Windows pass runs Wine in (tools/test.sh starts Xvfb,
// openbox and xcompmgr before the first Windows program): Wine binds each program to one display
// when it starts, so a test program cannot bring up a server of its own. The session is ready
// when that display shows a screen; it cannot be stopped from here.
#include <windows.h>

#include <cstdlib>

#include "support/x_session.h"

namespace {
BOOL CALLBACK list_window(HWND w, LPARAM out) {
    wchar_t title[256];
    char utf8[768];
    GetWindowTextW(w, title, 256);
    WideCharToMultiByte(CP_UTF8, 0, title, -1, utf8, sizeof utf8, nullptr, nullptr);
    RECT r{};
    GetWindowRect(w, &r);
    *reinterpret_cast<std::string*>(out) +=
        std::string(IsWindowVisible(w) ? "visible " : "hidden ") + "\"" + utf8 + "\" " + std::to_string(r.left) + "," +
        std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + "\n";
    return TRUE;
}
}  // namespace

XSession::XSession() {
    const char* display = getenv("DISPLAY");
    display_ = display ? display : "";
    ready_ = !display_.empty() && GetSystemMetrics(SM_CXSCREEN) > 0;
    if (!ready_)
        error_ = "no X display for Wine (DISPLAY \"" + display_ + "\"): the Windows pass of tools/test.sh runs one";
}

XSession::~XSession() = default;

void XSession::stop() {}

std::string XSession::servers() const { return "the Windows pass's X server on " + display_ + "\n"; }

std::string XSession::state() const {
    std::string windows;
    EnumWindows(list_window, reinterpret_cast<LPARAM>(&windows));
    return "windows:\n" + windows + servers();
}
