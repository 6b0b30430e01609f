#include "base/app_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "base/text_utf8.h"
#include "platform/platform.h"

namespace {
constexpr long long kLogMaxBytes = 2097152;  // a larger log is discarded at the first line of a run
constexpr int kLineCap = 1024;

// The open is guarded so the first line may come from any thread; after it, lines go out with
// one fputs each, which stdio serialises per stream.
std::mutex g_open_lock;
FILE* g_file = nullptr;
bool g_attempted = false;

// True for the characters that end a line or steer a terminal: C0 controls, DEL, C1 controls
// (U+0085 is a line end to some readers) and the Unicode line and paragraph separators.
bool log_is_control(const unsigned char* c, size_t length) {
    if (length == 1) return c[0] < 0x20 || c[0] == 0x7F;
    if (length == 2) return c[0] == 0xC2 && c[1] < 0xA0;
    return length == 3 && c[0] == 0xE2 && c[1] == 0x80 && (c[2] == 0xA8 || c[2] == 0xA9);
}

// Copies msg into out (cap bytes, NUL included), keeping well-formed UTF-8 as it is and writing
// each byte of a control character or of a malformed sequence as "\xHH". Messages carry text
// from outside (manifest paths, server answers, file names): escaped, none of it can start a line
// of its own. The copy stops before a character or escape that would not fit whole.
void log_escape(char* out, size_t cap, const char* msg) {
    static const char kHex[] = "0123456789abcdef";
    size_t n = strlen(msg), at = 0;
    for (size_t i = 0; i < n;) {
        const unsigned char* c = (const unsigned char*)msg + i;
        size_t length = text_utf8_char_length(msg + i, n - i);
        bool escape = length == 0 || log_is_control(c, length);
        size_t take = length ? length : 1;
        if (at + (escape ? 4 * take : take) >= cap) break;
        for (size_t k = 0; k < take; ++k) {
            if (!escape) {
                out[at++] = (char)c[k];
                continue;
            }
            out[at++] = '\\';
            out[at++] = 'x';
            out[at++] = kHex[c[k] >> 4];
            out[at++] = kHex[c[k] & 15];
        }
        i += take;
    }
    out[at] = 0;
}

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
    char message[kLineCap];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    log_escape(line + prefix, (size_t)(kLineCap - 2) - prefix, message);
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
