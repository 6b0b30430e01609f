// What the updater needs of the file system to install a downloaded file safely.
#include <cstring>
#include <cwchar>

#include "platform/platform.h"
#include "platform/platform_win32.h"

extern const char kPlatProgramName[] = "tarnquil.exe";

int plat_rename(const char* from, const char* to) {
    wchar_t a[kPlatWidePath], b[kPlatWidePath];
    if (!plat_widen(from, a, kPlatWidePath) || !plat_widen(to, b, kPlatWidePath)) return kPlatFailed;
    return MoveFileExW(a, b, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? kPlatOk : kPlatFailed;
}

// The final path of an existing file or folder, links and junctions resolved.
static bool final_path(const wchar_t* path, wchar_t* out, DWORD cap) {
    HANDLE h = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD n = GetFinalPathNameByHandleW(h, out, cap, FILE_NAME_NORMALIZED);
    CloseHandle(h);
    return n > 0 && n < cap;
}

bool plat_path_inside(const char* root, const char* path) {
    wchar_t wroot[kPlatWidePath], wpath[kPlatWidePath], real_root[kPlatWidePath], real[kPlatWidePath];
    if (!plat_widen(root, wroot, kPlatWidePath) || !plat_widen(path, wpath, kPlatWidePath)) return false;
    if (!final_path(wroot, real_root, kPlatWidePath)) return false;
    DWORD attrs = GetFileAttributesW(wpath);
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    // The deepest part of the path that exists decides where the rest will be created.
    wchar_t probe[kPlatWidePath];
    wcscpy(probe, wpath);
    while (!final_path(probe, real, kPlatWidePath)) {
        wchar_t* a = wcsrchr(probe, L'\\');
        wchar_t* b = wcsrchr(probe, L'/');
        wchar_t* cut = a > b ? a : b;
        if (!cut || cut == probe) return false;
        *cut = 0;
    }
    size_t r = wcslen(real_root);
    if (r > 0 && real_root[r - 1] == L'\\') --r;  // a drive's root keeps its separator
    return _wcsnicmp(real, real_root, r) == 0 && (real[r] == 0 || real[r] == L'\\');
}

// Windows has no execute bits: a file that is there can run.
int plat_make_executable(const char* path) { return plat_file_exists(path) ? kPlatOk : kPlatFailed; }

bool plat_file_executable(const char* path) { return plat_file_exists(path); }
