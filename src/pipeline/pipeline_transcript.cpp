#include "pipeline/pipeline_transcript.h"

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
constexpr size_t kBracketCap = 96;
constexpr size_t kLineCap = 1152;  // "[" bracket (< 96) "]   -> " text (< 1024) "\n"
constexpr int kHeldLines = 32;

// A line the file could not take yet, with the hour file it belongs to.
struct HeldLine {
    char key[kKeyCap];
    size_t len;
    char text[kLineCap];
};

FILE* g_file = nullptr;
char g_key[kKeyCap] = "";
char g_path[1200] = "";
char g_chosen[1024] = "";      // the folder chosen in the settings; empty: the default
bool g_chosen_failed = false;  // the chosen folder refused a file (logged once until it takes one)
TranscriptClock g_clock = nullptr;
// Lines waiting for the file, oldest first from g_held_start; tried again with the next line.
HeldLine g_held[kHeldLines];
int g_held_start = 0, g_held_count = 0;
int g_dropped = 0;       // held lines given up in this spell of failures
bool g_failing = false;  // since the last line that landed, lines could not be written (logged once)

void system_clock_now(struct tm* local, int* millis) {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    plat_local_time((time_t)(ms / 1000), local);
    *millis = (int)(ms % 1000);
}

// The first failure of a spell is logged; the ones after it would only repeat it once a sentence.
void fail(const char* what, const char* path) {
    if (!g_failing) app_log("[tr] %s %s，转写行先留着，下一句时再写", what, path);
    g_failing = true;
}

}  // namespace

bool transcript_default_folder(char* out, size_t cap) {
    char dir[1024];
    return plat_home_dir(kPlatHomeData, dir, sizeof dir) == kPlatOk && model_path_join(out, cap, dir, "transcripts");
}

bool transcript_folder(char* out, size_t cap) {
    if (!g_chosen[0]) return transcript_default_folder(out, cap);
    if (strlen(g_chosen) >= cap) return false;
    text_copy(out, cap, g_chosen);
    return true;
}

namespace {
// Opens `key`'s file in `folder`, creating the folder; null when it does not open.
FILE* open_in(const char* folder, const char* key, char* path, size_t cap) {
    plat_mkdirs(folder, plat_installed() ? 1 : 0);  // what was said is the user's own
    snprintf(path, cap, "%s/%s.txt", folder, key);
    return fopen(path, "ab");
}

// Opens the file of `key` in the chosen folder, or in the default one while the chosen folder
// takes none; null when the data folder is unknown or the file does not open.
FILE* open_file(const char* key) {
    char folder[1024];
    char path[1200];
    FILE* f = nullptr;
    if (g_chosen[0]) {
        f = open_in(g_chosen, key, path, sizeof path);
        if (!f && !g_chosen_failed) app_log("[tr] 所选转写文件夹写不进：%s，改写到默认文件夹", g_chosen);
        g_chosen_failed = !f;
    }
    if (!f) {
        if (!transcript_default_folder(folder, sizeof folder)) return nullptr;
        f = open_in(folder, key, path, sizeof path);
    }
    if (!f) {
        fail("打不开转写文件", path);
        return nullptr;
    }
    text_copy(g_key, sizeof g_key, key);
    text_copy(g_path, sizeof g_path, path);
    app_log("[tr] 转写文件 %s", path);
    return f;
}

void close_file() {
    if (g_file) fclose(g_file);
    g_file = nullptr;
    g_key[0] = 0;
}

// Writes one line whole into the file of `key`, opening or rotating the file as needed.
bool write_line(const char* key, const char* line, size_t len) {
    if (!g_file || strcmp(g_key, key) != 0) {
        close_file();
        g_file = open_file(key);
        if (!g_file) return false;
    }
    if (plat_append_whole(g_file, line, len) == kPlatOk) return true;
    fail("写不进转写文件", g_path);
    close_file();  // the next try opens it afresh (the file may be replaced by then)
    return false;
}

// Writes the held lines in their order; false at the first one that still does not go in.
bool write_held() {
    while (g_held_count > 0) {
        const HeldLine& h = g_held[g_held_start];
        if (!write_line(h.key, h.text, h.len)) return false;
        g_held_start = (g_held_start + 1) % kHeldLines;
        --g_held_count;
    }
    return true;
}

void hold(const char* key, const char* line, size_t len) {
    if (g_held_count == kHeldLines) {
        if (g_dropped++ == 0) app_log("[tr] 待写的转写行已满 %d 行，最早的一行丢失", kHeldLines);
        g_held_start = (g_held_start + 1) % kHeldLines;
        --g_held_count;
    }
    HeldLine& h = g_held[(g_held_start + g_held_count++) % kHeldLines];
    text_copy(h.key, sizeof h.key, key);
    memcpy(h.text, line, len);
    h.len = len;
}
}  // namespace

void transcript_set_clock(TranscriptClock clock) { g_clock = clock; }

void transcript_set_folder(const char* folder) {
    // A folder too long for its buffer counts as none: a cut path would be another folder.
    if (!folder || strlen(folder) >= sizeof g_chosen) folder = "";
    if (strcmp(folder, g_chosen) == 0) return;
    text_copy(g_chosen, sizeof g_chosen, folder);
    g_chosen_failed = false;
    if (g_file) app_log("[tr] 转写文件夹改为 %s", g_chosen[0] ? g_chosen : "默认文件夹");
    close_file();
}

bool transcript_folder_writable(const char* folder) {
    char probe[1200];
    if (!folder || !folder[0]) return false;
    plat_mkdirs(folder, 0);
    int n = snprintf(probe, sizeof probe, "%s/.tarnquil-probe", folder);
    if (n <= 0 || (size_t)n >= sizeof probe || plat_file_replace(probe, "", 0) != kPlatOk) return false;
    plat_remove(probe);
    return true;
}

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

void transcript_bracket(char* out, size_t cap, const char* timestamp, const SentenceTimes* t) {
    if (!t || (t->audio_start_ms == 0 && t->audio_end_ms == 0 && t->wall_start_ms == 0)) {
        snprintf(out, cap, "%s", timestamp);
        return;
    }
    struct tm local = {};
    plat_local_time((time_t)(t->wall_start_ms / 1000), &local);
    auto clock = [](char* buf, size_t n, int64_t ms) {
        if (ms < 0) ms = 0;
        snprintf(buf, n, "%d:%02d:%02d.%03d", (int)(ms / 3600000), (int)(ms / 60000 % 60), (int)(ms / 1000 % 60),
                 (int)(ms % 1000));
    };
    char start[24], end[24];
    clock(start, sizeof start, t->audio_start_ms);
    clock(end, sizeof end, t->audio_end_ms);
    snprintf(out, cap, "%s | %02d:%02d:%02d.%03d | %s-%s", timestamp, local.tm_hour, local.tm_min, local.tm_sec,
             (int)(t->wall_start_ms % 1000), start, end);
}

void transcript_append(const char* timestamp, const char* text, int is_translation) {
    transcript_append_timed(timestamp, nullptr, text, is_translation);
}

void transcript_append_timed(const char* timestamp, const SentenceTimes* times, const char* text, int is_translation) {
    if (!timestamp || !text || !text[0]) return;
    char key[kKeyCap];
    transcript_hour_key(key, sizeof key);
    char bracket[kBracketCap];
    transcript_bracket(bracket, sizeof bracket, timestamp, times);
    char line[kLineCap];
    int n = snprintf(line, sizeof line, is_translation ? "[%s]   -> %.1023s\n" : "[%s] %.1023s\n", bracket, text);
    if (n <= 0) return;
    size_t len = (size_t)n < sizeof line ? (size_t)n : sizeof line - 1;
    line[len - 1] = '\n';  // a cut line still ends its line
    // Lines stay in their order: while older ones wait, a new one waits behind them.
    if (write_held() && write_line(key, line, len)) {
        if (g_failing) app_log("[tr] 转写文件又能写入了，暂存的行已补写（%d 行因暂存已满丢失）", g_dropped);
        g_failing = false;
        g_dropped = 0;
        return;
    }
    hold(key, line, len);
}

bool transcript_failing() { return g_failing; }

void transcript_close() {
    // One last try for the lines still held; what does not go in now is lost.
    if (g_held_count > 0 && !write_held()) app_log("[tr] %d 行转写没能写入，已丢失", g_held_count + g_dropped);
    g_held_start = g_held_count = g_dropped = 0;
    g_failing = false;
    close_file();
}
