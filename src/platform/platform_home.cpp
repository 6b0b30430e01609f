// Where the user's files live: beside the program while its folder can be written (a portable
// copy, a build tree), in the per-user folders once it is installed.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {
// The answer for the last program folder asked about: the probe creates a file on Windows, and
// the catalogue asks for every model file it looks at.
std::mutex g_lock;
char g_dir[1024];
bool g_installed = false;
}  // namespace

bool plat_installed() {
    char dir[1024];
    if (plat_program_dir(dir, sizeof dir) != kPlatOk) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    if (strcmp(dir, g_dir) == 0) return g_installed;
    char marker[1200];
    snprintf(marker, sizeof marker, "%s%c%s", dir, kPlatSep, kPlatInstalledMarker);
    g_installed = plat_file_exists(marker) || !plat_dir_writable(dir);
    snprintf(g_dir, sizeof g_dir, "%s", dir);
    return g_installed;
}

int plat_home_dir(int which, char* out, size_t cap) {
    if (!out || cap == 0) return kPlatFailed;
    if (which != kPlatHomeConfig && which != kPlatHomeData) return kPlatFailed;
    if (!plat_installed()) return plat_program_dir(out, cap);
    return plat_user_home(which, out, cap);
}
