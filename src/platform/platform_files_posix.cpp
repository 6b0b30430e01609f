// Files opened without following symbolic links, and appends that land whole or not at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"

// Opens the descriptor with the link check, then wraps it in a stream that owns and closes it.
FILE* plat_open_append_nofollow(const char* path) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "a");
    if (!f) close(fd);
    return f;
}

int plat_append_whole(FILE* f, const void* data, size_t n) {
    if (!f || fflush(f) != 0) return kPlatFailed;
    int fd = fileno(f);
    struct stat st;
    if (fstat(fd, &st) != 0) return kPlatFailed;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, p + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += (size_t)w;
    }
    if (done == n) return kPlatOk;
    // The part that landed is cut off again; a device (no size to go back to) refuses this.
    if (done > 0 && S_ISREG(st.st_mode) && ftruncate(fd, st.st_size) != 0) return kPlatFailed;
    return kPlatFailed;
}
