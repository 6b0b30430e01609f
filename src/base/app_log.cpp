#include "base/app_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/platform.h"

namespace {
constexpr long long kLogMaxBytes = 2097152;  // a larger log is discarded at the first line of a run
constexpr int kLineCap = 1024;

// The open is guarded so the first line may come from any thread; after it, lines go out with
// one fputs each, which stdio serialises per stream.
std::mutex g_open_lock;
FILE* g_file = nullptr;
bool g_attempted = false;

FILE* log_file() {
    std::lock_guard<std::mutex> g(g_open_lock);
    if (g_attempted) return g_file;
    g_attempted = true;
    char folder[900];
    if (!app_log_folder(folder, sizeof folder)) return nullptr;
    // The folder may sit in a shared temporary folder: private, and the log never a link.
    plat_mkdirs(folder, 1);
    char path[1024];
    snprintf(path, sizeof path, "%s%ctarnquil.log", folder, kPlatSep);
    if (plat_file_size(path) > kLogMaxBytes) plat_remove(path);
    g_file = plat_open_append_nofollow(path);
    return g_file;
}
}  // namespace

bool app_log_folder(char* out, unsigned cap) {
    char base[900];
    if (!plat_log_base(base, sizeof base)) return false;
    int n = snprintf(out, cap, "%s%cTarnquil", base, kPlatSep);
    return n > 0 && (unsigned)n < cap;
}

int app_log(const char* fmt, ...) {
    FILE* f = log_file();
    if (!f) return 0;
    char line[kLineCap];
    struct tm tm;
    plat_local_time(time(nullptr), &tm);
    size_t prefix = strftime(line, sizeof line, "[%H:%M:%S] ", &tm);
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line + prefix, (size_t)(kLineCap - 2) - prefix, fmt, ap);
    va_end(ap);
    size_t len = strlen(line);
    line[len] = '\n';
    line[len + 1] = 0;
    fputs(line, f);
    return fflush(f);
}

void app_log_close() {
    std::lock_guard<std::mutex> g(g_open_lock);
    if (g_file) fclose(g_file);
    g_file = nullptr;
    g_attempted = false;
}
