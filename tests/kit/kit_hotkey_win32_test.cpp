// The window hotkey and Escape under Wine: RegisterHotKey's answer, and keys typed on the X server
// while a window of the kit has the focus (Wine delivers WM_HOTKEY only then).
#include <windows.h>

#include <string>

#include "base/app_log.h"
#include "kit/kit.h"
#include "kit_session.h"

namespace {

void count(void* ctx) { ++*static_cast<int*>(ctx); }

// Pumps the kit's messages until `ok` holds, at most `limit_s` seconds.
template <typename F>
bool pump_until(F ok, double limit_s) {
    return wait_until(
        [&] {
            kit_run_for_ms(20);
            return ok();
        },
        limit_s);
}

}  // namespace

TEST(KitHotkey, RegistrationHeldElsewhereIsLoggedOnce) {
    TempDir dir;
    ScopedEnv log("LOCALAPPDATA", dir.path().c_str());
    app_log_close();
    KIT_SESSION_OR_RETURN();
    // Another program's registration of the same keys, as far as the system is concerned.
    constexpr int kOtherId = 0xB000;
    ASSERT_TRUE(RegisterHotKey(nullptr, kOtherId, MOD_CONTROL | MOD_ALT, 'L'));
    int fired = 0;
    KitWindow* window = kit_window_create("Hotkey under test");
    ASSERT_NE(window, nullptr);
    kit_window_hotkey(window, kKitKeyL, kKitModControl | kKitModAlt, count, &fired);
    kit_window_destroy(&window);
    UnregisterHotKey(nullptr, kOtherId);
    std::string text = read_file(dir.file("Tarnquil/tarnquil.log"));
    const std::string line = "[ui] 全局快捷键 Ctrl+Alt+L 已被其他程序占用";
    size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(line, at + 1), std::string::npos) << text;
    app_log_close();
}

TEST(KitHotkey, HotkeyAndEscapeReachAWindowWithTheFocus) {
    KIT_SESSION_OR_RETURN();
    if (kit_session_run("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool to type with";
    int hotkeys = 0, escapes = 0;
    KitWindow* window = kit_window_create("Keys under test");
    ASSERT_NE(window, nullptr);
    kit_window_hotkey(window, kKitKeyL, kKitModControl | kKitModAlt, count, &hotkeys);
    kit_window_on_escape(window, count, &escapes);  // so it takes the focus as it shows
    kit_window_resize(window, 200, 100);
    kit_window_move(window, 100, 100);
    kit_window_show(window);
    HWND hwnd = FindWindowW(nullptr, L"Keys under test");
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == hwnd; }, 10)) << kit_session_state();
    kit_run_for_ms(200);  // the X server's focus follows
    ASSERT_EQ(kit_session_run("xdotool key ctrl+alt+l"), 0);
    EXPECT_TRUE(pump_until([&] { return hotkeys == 1; }, 10));
    ASSERT_EQ(kit_session_run("xdotool key Escape"), 0);
    EXPECT_TRUE(pump_until([&] { return escapes == 1; }, 10));
    kit_run_for_ms(100);
    EXPECT_EQ(hotkeys, 1);
    EXPECT_EQ(escapes, 1);
    kit_window_destroy(&window);
}
