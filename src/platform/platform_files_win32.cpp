// Files opened without following links (reparse points: symbolic links and junctions).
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
