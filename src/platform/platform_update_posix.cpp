// What the updater needs of the file system to install a downloaded file safely.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

extern const char kPlatProgramName[] = "tarnquil";

int plat_rename(const char* from, const char* to) { return rename(from, to) == 0 ? kPlatOk : kPlatFailed; }

bool plat_path_inside(const char* root, const char* path) {
    char real_root[PATH_MAX];
    if (!realpath(root, real_root)) return false;
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) return false;
    // The deepest part of the path that exists decides where the rest will be created.
    char probe[PATH_MAX];
    size_t n = strlen(path);
    if (n >= sizeof probe) return false;
    memcpy(probe, path, n + 1);
    char real[PATH_MAX];
    while (!realpath(probe, real)) {
        char* cut = strrchr(probe, '/');
        if (!cut || cut == probe) return false;
        *cut = 0;
    }
    size_t r = strlen(real_root);
    if (strncmp(real, real_root, r) != 0) return false;
    return real[r] == 0 || real[r] == '/' || (r == 1 && real_root[0] == '/');
}

int plat_make_executable(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) return kPlatFailed;
    mode_t mode = st.st_mode & 07777;
    mode |= (mode & 0444) >> 2;  // r -> x for owner, group and others alike
    return chmod(path, mode) == 0 ? kPlatOk : kPlatFailed;
}

bool plat_file_executable(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}
