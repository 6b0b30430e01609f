// Starting with Windows: the value "Tarnquil" under the user's Run key, the place Windows itself
// lists under "Startup apps", holding the program's path in double quotes.
#include <cwchar>

#include "platform/platform.h"
#include "platform/platform_win32.h"

extern const bool kPlatHasAutostart = true;

namespace {
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRunValue[] = L"Tarnquil";

// "\"<program folder>\\tarnquil.exe\""; false when it does not fit.
bool run_command(wchar_t* out, size_t cap) {
    char dir[1024];
    wchar_t wide_dir[kPlatWidePath], wide_name[64];
    if (plat_program_dir(dir, sizeof dir) != kPlatOk || !plat_widen(dir, wide_dir, kPlatWidePath) ||
        !plat_widen(kPlatProgramName, wide_name, 64))
        return false;
    int n = _snwprintf(out, cap, L"\"%ls\\%ls\"", wide_dir, wide_name);
    return n > 0 && (size_t)n < cap;
}
}  // namespace

// On only when the value starts this copy: another copy's entry shows as off, and switching on
// points it here.
bool plat_autostart_enabled() {
    wchar_t want[kPlatWidePath + 80], have[kPlatWidePath + 80];
    DWORD size = sizeof have;
    if (!run_command(want, kPlatWidePath + 80)) return false;
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, have, &size) != ERROR_SUCCESS)
        return false;
    return _wcsicmp(want, have) == 0;
}

int plat_autostart_set(bool on) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return kPlatFailed;
    LSTATUS status;
    if (on) {
        wchar_t command[kPlatWidePath + 80];
        status = run_command(command, kPlatWidePath + 80)
                     ? RegSetValueExW(key, kRunValue, 0, REG_SZ, (const BYTE*)command,
                                      (DWORD)((wcslen(command) + 1) * sizeof(wchar_t)))
                     : ERROR_FILENAME_EXCED_RANGE;
    } else {
        status = RegDeleteValueW(key, kRunValue);
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? kPlatOk : kPlatFailed;
}
