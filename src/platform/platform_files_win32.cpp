// Files opened without following links (reparse points: symbolic links and junctions), and appends
// that land whole or not at all.
#include <fcntl.h>
#include <io.h>

#include "platform/platform.h"
#include "platform/platform_win32.h"

FILE* plat_open_append_nofollow(const char* path) {
    HANDLE h =
        plat_open_file(path, FILE_APPEND_DATA, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(h);
        return nullptr;
    }
    int fd = _open_osfhandle((intptr_t)h, _O_APPEND | _O_TEXT);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "a");  // text mode: the log's lines end in CR LF
    if (!f) _close(fd);
    return f;
}

int plat_append_whole(FILE* f, const void* data, size_t n) {
    if (!f || fflush(f) != 0) return kPlatFailed;
    HANDLE h = (HANDLE)_get_osfhandle(_fileno(f));
    LARGE_INTEGER size;
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) return kPlatFailed;
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(h, end, nullptr, FILE_END)) return kPlatFailed;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        DWORD w = 0;
        DWORD chunk = n - done > 0x10000000 ? 0x10000000 : (DWORD)(n - done);
        if (!WriteFile(h, p + done, chunk, &w, nullptr) || w == 0) break;
        done += w;
    }
    if (done == n) return kPlatOk;
    // The part that landed is cut off again.
    if (done > 0 && SetFilePointerEx(h, size, nullptr, FILE_BEGIN)) SetEndOfFile(h);
    return kPlatFailed;
}
