// Files opened without following symbolic links.
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"

// Opens the descriptor with the link check, then wraps it in a stream that owns and closes it.
FILE* plat_open_append_nofollow(const char* path) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "a");
    if (!f) close(fd);
    return f;
}
