// The switch beside the update button on Windows: the value "Tarnquil" under the user's Run key,
// which starts this copy of the program.
#include <windows.h>

#include <string>

#include "dialogs/settings_fixture.h"

namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The value as UTF-8, or "-" when there is none.
std::string run_value() {
    wchar_t value[2048];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Tarnquil", RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return "-";
    char utf8[4096];
    WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

void set_run_value(const wchar_t* command) {
    RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Tarnquil", REG_SZ, command,
                    (DWORD)((wcslen(command) + 1) * sizeof(wchar_t)));
}

}  // namespace

// Each press turns the value on (the program's path in double quotes) or off; another copy's
// value shows as off, and switching on points it at this copy.
TEST_F(SettingsTest, StartingWithWindowsWritesAndRemovesTheRunValue) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Tarnquil");
    std::string here = "\"" + root.path() + "\\tarnquil.exe\"";
    struct Step {
        const char* before;  // null: as the last step left it
        const char* notice;
        bool on;
    } steps[] = {{nullptr, "登录桌面时将自动启动", true},
                 {nullptr, "登录桌面时不再自动启动", false},
                 {"\"C:\\Other copy\\tarnquil.exe\"", "登录桌面时将自动启动", true}};
    for (const Step& s : steps) {
        if (s.before) {
            wchar_t wide[256];
            MultiByteToWideChar(CP_UTF8, 0, s.before, -1, wide, 256);
            set_run_value(wide);
            EXPECT_FALSE(plat_autostart_enabled());
        }
        render();
        press(356, 670);
        EXPECT_STREQ(dlg->notice, s.notice);
        EXPECT_EQ(plat_autostart_enabled(), s.on);
        EXPECT_EQ(run_value(), s.on ? here : "-");
    }
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Tarnquil");
}
