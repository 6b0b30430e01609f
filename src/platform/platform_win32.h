// What the Win32 files of the platform folder share. Internal to the platform folder.
#pragma once
#include <windows.h>

// Longest path, in UTF-16 units, the seam passes to the system.
constexpr DWORD kPlatWidePath = 1024;
// UTF-8 to UTF-16 and back; false when it does not fit or is not valid UTF-8.
bool plat_widen(const char* utf8, wchar_t* out, size_t cap);
bool plat_narrow(const wchar_t* wide, char* out, size_t cap);
// CreateFileW on a UTF-8 path, shared for reading, writing and deleting.
HANDLE plat_open_file(const char* path, DWORD access, DWORD disposition, DWORD flags);
