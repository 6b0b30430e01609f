// One program per folder on Linux: flock on the lock file, and an abstract datagram socket named
// after the locked file's identity (device and inode) that the holder listens on. Both vanish with
// the process; neither needs the folder to be writable once the lock file exists.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

struct PlatInstance {
    int lock_fd;
    int call_fd;  // the holder's end of the request socket, non-blocking; -1 without one
};

namespace {
// The lock file, made when missing; where it cannot be made (a read-only folder), the file read
// only, else the folder itself. Every start of one folder takes the same path through here, so all
// of them lock the same object.
int open_lock(const char* dir) {
    char path[1100];
    int n = snprintf(path, sizeof path, "%s/%s", dir, kPlatInstanceLockName);
    if (n < 0 || (size_t)n >= sizeof path) return -1;
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd;
}

// The abstract socket address of the locked object (leading NUL: no file in the file system).
socklen_t call_address(int lock_fd, sockaddr_un* addr) {
    struct stat st;
    if (fstat(lock_fd, &st) != 0) return 0;
    memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    int n = snprintf(addr->sun_path + 1, sizeof addr->sun_path - 1, "tarnquil-%llx-%llx", (unsigned long long)st.st_dev,
                     (unsigned long long)st.st_ino);
    return (socklen_t)(offsetof(sockaddr_un, sun_path) + 1 + n);
}
}  // namespace

PlatInstance* plat_instance_acquire(const char* dir, bool* held_elsewhere) {
    if (held_elsewhere) *held_elsewhere = false;
    int fd = dir ? open_lock(dir) : -1;
    if (fd < 0) return nullptr;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (held_elsewhere) *held_elsewhere = errno == EWOULDBLOCK;
        close(fd);
        return nullptr;
    }
    PlatInstance* inst = static_cast<PlatInstance*>(calloc(1, sizeof(PlatInstance)));
    if (!inst) {
        close(fd);
        return nullptr;
    }
    inst->lock_fd = fd;
    inst->call_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    socklen_t len = call_address(fd, &addr);
    // Without the socket the lock still holds; only the second start's request goes unheard.
    if (inst->call_fd >= 0 && (len == 0 || bind(inst->call_fd, (sockaddr*)&addr, len) != 0)) {
        close(inst->call_fd);
        inst->call_fd = -1;
    }
    return inst;
}

int plat_instance_call(const char* dir) {
    int fd = dir ? open_lock(dir) : -1;
    if (fd < 0) return kPlatFailed;
    sockaddr_un addr;
    socklen_t len = call_address(fd, &addr);
    close(fd);
    int s = len ? socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
    if (s < 0) return kPlatFailed;
    bool sent = sendto(s, "1", 1, 0, (sockaddr*)&addr, len) == 1;
    close(s);
    return sent ? kPlatOk : kPlatFailed;
}

bool plat_instance_called(PlatInstance* inst) {
    if (!inst || inst->call_fd < 0) return false;
    bool called = false;
    char byte;
    while (recv(inst->call_fd, &byte, 1, 0) >= 0) called = true;
    return called;
}

void plat_instance_release(PlatInstance** inst) {
    if (!inst || !*inst) return;
    if ((*inst)->call_fd >= 0) close((*inst)->call_fd);
    close((*inst)->lock_fd);  // closing the last descriptor lets go of the lock
    free(*inst);
    *inst = nullptr;
}
