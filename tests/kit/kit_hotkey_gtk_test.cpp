// The window hotkey on a private X server whose Ctrl+Alt+L another client already holds.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>

#include "base/app_log.h"
#include "kit/kit.h"
#include "kit_session.h"

namespace {
void never(void*) {}
}  // namespace

TEST(KitHotkey, GrabHeldByAnotherClientIsLoggedOnce) {
    TempDir dir;
    ScopedEnv log("LOCALAPPDATA", dir.path().c_str());
    app_log_close();
    KIT_SESSION_OR_RETURN();
    // The desktop's own shortcut daemon, say. A server that has just come up on a loaded machine
    // may refuse a first connection.
    Display* other = nullptr;
    ASSERT_TRUE(wait_until([&] { return (other = XOpenDisplay(nullptr)) != nullptr; }, 10));
    XGrabKey(other, XKeysymToKeycode(other, XK_l), ControlMask | Mod1Mask, DefaultRootWindow(other), False,
             GrabModeAsync, GrabModeAsync);
    XSync(other, False);
    KitWindow* window = kit_window_create("Hotkey under test");
    ASSERT_NE(window, nullptr);
    kit_window_hotkey(window, kKitKeyL, kKitModControl | kKitModAlt, never, nullptr);
    kit_window_destroy(&window);
    XCloseDisplay(other);
    std::string text = read_file(dir.file("Tarnquil/tarnquil.log"));
    const std::string line = "[ui] 全局快捷键 Ctrl+Alt+L 已被其他程序占用";
    size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
    app_log_close();
}
