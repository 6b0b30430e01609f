/*
 * Appends recognised and translated lines to one text file per clock hour. Each append derives the
 * current hour key from the same clock that makes the timestamps; when it differs from the key of
 * the open file, that file is closed and the next one opened. An append opens what it lacks, so
 * transcript_open need not come first. The handle, key and path are statics without a lock, which
 * ties all calls to one thread.
 */
#include "asr/transcript.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "asr/model_check.h"
#include "base/app_log.h"
#include "base/text_utf8.h"
#include "platform/platform.h"

namespace {
constexpr size_t kKeyCap = 24;

FILE* g_file = nullptr;
char g_key[kKeyCap] = "";
char g_path[1200] = "";
bool g_write_failed = false;  // a line of the open file was lost and logged
TranscriptClock g_clock = nullptr;

void system_clock_now(struct tm* local, int* millis) {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Seconds and milliseconds come from one clock reading, so they cannot straddle a second.
    plat_local_time((time_t)(ms / 1000), local);
    *millis = (int)(ms % 1000);
}

// Opens the file of `key`, creating the folder; null when the program directory is unknown or the
// file does not open (then logged).
FILE* open_file(const char* key) {
    char dir[1024];
    if (plat_program_dir(dir, sizeof dir) != 0) return nullptr;
    char folder[1024];
    char path[1200];
    if (!model_path_join(folder, sizeof folder, dir, "transcripts")) return nullptr;
    plat_mkdirs(folder, 0);
    snprintf(path, sizeof path, "%s/%s.txt", folder, key);
    FILE* f = fopen(path, "ab");
    if (!f) {
        app_log("[tr] 打不开转写文件 %s", path);
        return nullptr;
    }
    // The key is recorded only once the file is open; after a failure g_file stays null and the
    // next append tries again.
    text_copy(g_key, sizeof g_key, key);
    text_copy(g_path, sizeof g_path, path);
    g_write_failed = false;
    app_log("[tr] 转写文件 %s", path);
    return f;
}
}  // namespace

void transcript_set_clock(TranscriptClock clock) { g_clock = clock; }

void transcript_timestamp(char* out, size_t cap) {
    struct tm local = {};
    int millis = 0;
    (g_clock ? g_clock : system_clock_now)(&local, &millis);
    snprintf(out, cap, "%04d-%02d-%02d %02d:%02d:%02d.%04d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec, millis * 10);
}

void transcript_hour_key(char* out, size_t cap) {
    char stamp[32];
    transcript_timestamp(stamp, sizeof stamp);
    // Cuts "2025-03-01 14:05:09.1230" after the hour, leaving "2025-03-01 14"; the loop then turns
    // the space into a dash.
    stamp[13] = 0;
    for (char* p = stamp; *p; ++p)
        if (*p == ' ' || *p == ':') *p = '-';
    text_copy(out, cap, stamp);
}

bool transcript_open(const char* hour_key) {
    transcript_close();
    g_file = open_file(hour_key ? hour_key : "");
    return g_file != nullptr;
}

// The file follows the clock at the time of writing, not `timestamp`: a line stamped 14:59:59 but
// appended at 15:00 lands in the file of hour 15.
void transcript_append(const char* timestamp, const char* text, int is_translation) {
    if (!timestamp || !text || !text[0]) return;
    char key[kKeyCap];
    transcript_hour_key(key, sizeof key);
    if (!g_file || strcmp(g_key, key) != 0) {
        transcript_close();
        g_file = open_file(key);
        if (!g_file) return;
    }
    fprintf(g_file, is_translation ? "[%s]   -> %s\n" : "[%s] %s\n", timestamp, text);
    // The flush moves each line out of the stdio buffer at once, and ferror also catches a failure
    // inside fprintf itself.
    if (fflush(g_file) == 0 && !ferror(g_file)) return;
    // A full disk, say: said once per hour file, not at every line it loses.
    clearerr(g_file);
    if (g_write_failed) return;
    g_write_failed = true;
    app_log("[tr] 写不进转写文件 %s，转写行丢失", g_path);
}

void transcript_close() {
    if (g_file) fclose(g_file);
    g_file = nullptr;
    g_key[0] = 0;
}
