/*
 * Turns transcript lines back into numbered SRT or WebVTT cues. Files are read in the order given
 * into one list of cues, where a translation joins the sentence before it that has the same
 * bracket. The list is then filtered by `since`, cleaned for the chosen format and written out
 * with times. With `since` the times are those of the audio clock; without it they count from the
 * first cue written. The session export picks the hour files itself and hands them to the same
 * writer, which replaces the output only when there are cues.
 */
#include "pipeline/pipeline_transcript_export.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/engine_error.h"
#include "base/text_utf8.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"

namespace {
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr int kTranslationReach = 16;    // a translation comes within this many sentences of its own
constexpr int64_t kUntimedCueMs = 4000;  // an old line without times lasts until the next, at most this
constexpr int64_t kShortestCueMs = 200;
constexpr const char* kArrow = "   -> ";

// `wall_ms` and the audio times are set only when `timed` is true.
struct Cue {
    std::string bracket;  // what ties a translation to its sentence
    std::string stamp;    // the timestamp the bracket begins with
    bool timed;
    int64_t stamp_ms;  // the timestamp as ms on a day count (only differences mean anything)
    int64_t wall_ms;   // the sentence's first sound on the same count (timed lines)
    int64_t audio_start_ms, audio_end_ms;
    std::string text, translation;
};

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
int64_t days_of(int y, int m, int d) {
    // Years are counted from March, so a leap day falls at the end of its year. For 1970-01-01
    // this gives year 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool parse_clock(const char* s, int64_t* ms) {  // "H:MM:SS.mmm" (hours of any width)
    int h = 0, m = 0, sec = 0, milli = 0, used = 0;
    // `used` stays 0 unless the whole pattern matched. Text after the milliseconds is allowed,
    // because the start time is followed by "-end": "0:00:12.340-0:00:14.560" gives 12340.
    if (sscanf(s, "%d:%2d:%2d.%3d%n", &h, &m, &sec, &milli, &used) != 4 || used == 0) return false;
    if (h < 0 || m > 59 || sec > 59 || milli < 0) return false;
    *ms = ((int64_t)h * 3600 + m * 60 + sec) * 1000 + milli;
    return true;
}

// "[stamp]" or "[stamp | HH:MM:SS.mmm | start-end]" into `cue`.
bool parse_bracket(const std::string& b, Cue* cue) {
    int y, mo, d, h, mi, s, frac, used = 0;
    // "2025-03-01 14:05:09.1230" is 24 characters long, and the scan must end exactly there; a
    // three-digit fraction followed by more text is refused.
    if (b.size() < 24 ||
        sscanf(b.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%4d%n", &y, &mo, &d, &h, &mi, &s, &frac, &used) != 7 || used != 24)
        return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
    int64_t day = days_of(y, mo, d);
    cue->stamp = b.substr(0, 24);
    // The fraction is in tenths of a millisecond, so 1230 adds 123 ms.
    cue->stamp_ms = (day * 86400 + h * 3600 + mi * 60 + s) * 1000 + frac / 10;
    cue->timed = false;
    if (b.size() == 24) return true;
    int64_t wall, start, end;
    if (b.compare(24, 3, " | ") != 0 || !parse_clock(b.c_str() + 27, &wall)) return false;
    size_t second = b.find(" | ", 27);
    size_t dash = second == std::string::npos ? second : b.find('-', second + 3);
    if (dash == std::string::npos || !parse_clock(b.c_str() + second + 3, &start) ||
        !parse_clock(b.c_str() + dash + 1, &end) || wall >= 86400000)
        return false;
    cue->wall_ms = day * 86400000 + wall;
    // The bracket gives only a time of day for the first sound, so it borrows the stamp's date. A
    // stamp of 00:00:03 with a first sound at 23:59:58 would put the sound almost a day late, so
    // one day is taken off. A lead of up to an hour is left alone.
    if (cue->wall_ms > cue->stamp_ms + 3600000) cue->wall_ms -= 86400000;  // it began before midnight
    cue->audio_start_ms = start;
    cue->audio_end_ms = end;
    cue->timed = true;
    return true;
}

// One line of a transcript into the cues: a sentence, or the translation of one shortly before.
bool take_line(const std::string& line, std::vector<Cue>* cues) {
    if (line.size() < 2 || line[0] != '[') return false;
    // The first ']' ends the bracket; later ones belong to the text.
    size_t close = line.find(']');
    if (close == std::string::npos) return false;
    Cue cue{};
    cue.bracket = line.substr(1, close - 1);
    if (!parse_bracket(cue.bracket, &cue)) return false;
    std::string rest = line.substr(close + 1);
    if (rest.compare(0, strlen(kArrow), kArrow) == 0) {
        int reach = 0;
        // Searches from the newest cue back and passes over those already translated, so of
        // several sentences with the same bracket the latest one still without a translation gets
        // it.
        for (auto it = cues->rbegin(); it != cues->rend() && reach < kTranslationReach; ++it, ++reach) {
            if (it->bracket == cue.bracket && it->translation.empty()) {
                it->translation = rest.substr(strlen(kArrow));
                return true;
            }
        }
        return true;  // its sentence is not in what is exported: the translation goes with it
    }
    if (rest.size() < 2 || rest[0] != ' ') return false;
    cue.text = rest.substr(1);
    cues->push_back(std::move(cue));
    return true;
}

bool read_cues(const char* path, std::vector<Cue>* cues, int* bad) {
    FileBytes file{};
    int rc = plat_file_read_all(path, kMaxFileBytes, &file);
    // An empty file adds no cues but is not a failure.
    if (rc == kReadEmpty) return true;
    if (rc != kReadOk) return false;
    const char* p = (const char*)file.data;
    const char* end = p + file.size;
    while (p < end) {
        const char* nl = (const char*)memchr(p, '\n', (size_t)(end - p));
        // A last line without a newline is still taken.
        const char* stop = nl ? nl : end;
        std::string line(p, stop);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A line that does not parse is counted and skipped, and the rest of the file is still
        // read.
        if (!line.empty() && !take_line(line, cues)) ++*bad;
        p = nl ? nl + 1 : end;
    }
    plat_file_free(&file);
    return true;
}

// A cue's text as the formats allow it: one line, no cue timing arrow, and for WebVTT no markup;
// bytes that are not UTF-8 become U+FFFD.
std::string cue_text(const std::string& in, int format) {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        unsigned char c = (unsigned char)in[i];
        size_t n = text_utf8_char_length(in.c_str() + i, in.size() - i);
        // Only one byte is skipped after a bad one, so reading picks up again at the next valid
        // character.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n' || c == '\t') {
            out += ' ';
        } else if (c < 0x20 || c == 0x7F) {
            // control characters are dropped
        } else if (in.compare(i, 3, "-->") == 0) {
            out += "->";
            i += 3;
            continue;
        } else if (format == kSubtitleVtt && c == '&') {
            out += "&amp;";
        } else if (format == kSubtitleVtt && c == '<') {
            out += "&lt;";
        } else if (format == kSubtitleVtt && c == '>') {
            out += "&gt;";
        } else {
            out.append(in, i, n);
        }
        i += n;
    }
    // Text of nothing but spaces comes back empty, which makes the export leave out that sentence
    // or translation.
    size_t a = out.find_first_not_of(' '), b = out.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : out.substr(a, b - a + 1);
}

void append_time(std::string* out, int64_t ms, int format) {
    // 3723004 ms becomes "01:02:03,004" in SRT and "01:02:03.004" in WebVTT. Negative times are
    // written as zero.
    if (ms < 0) ms = 0;
    char buf[32];
    snprintf(buf, sizeof buf, "%02lld:%02d:%02d%c%03d", (long long)(ms / 3600000), (int)(ms / 60000 % 60),
             (int)(ms / 1000 % 60), format == kSubtitleSrt ? ',' : '.', (int)(ms % 1000));
    *out += buf;
}

std::string lower_name(const std::filesystem::path& p) {
    std::u8string wide = p.filename().u8string();  // wide on Windows: no code page in between
    std::string s(reinterpret_cast<const char*>(wide.c_str()), wide.size());
    for (char& c : s) c = (char)tolower((unsigned char)c);
    return s;
}

// "2025-03-01-14.txt": a transcript of an hour.
bool is_hour_file(const std::string& name) {
    // 13 characters of key plus ".txt" make 17.
    if (name.size() != 17 || name.compare(13, 4, ".txt") != 0) return false;
    for (int i = 0; i < 13; ++i) {
        bool dash = i == 4 || i == 7 || i == 10;
        if (dash ? name[i] != '-' : !isdigit((unsigned char)name[i])) return false;
    }
    return true;
}

// The hour keys of the folder, oldest first.
std::vector<std::string> hour_keys() {
    std::vector<std::string> keys;
    char folder[1024];
    if (!transcript_folder(folder, sizeof folder)) return keys;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing; the walk just ends
    // with the keys found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = lower_name(it->path());
        if (is_hour_file(name) && it->is_regular_file(ec)) keys.push_back(name.substr(0, 13));
    }
    // The keys have fixed width with the largest unit first, so sorting them as text sorts them by
    // time.
    std::sort(keys.begin(), keys.end());
    return keys;
}
}  // namespace

bool transcript_export_text(const char* const* files, int file_count, const char* since, int format, std::string* out,
                            TranscriptExportSummary* summary) {
    TranscriptExportSummary sum{};
    std::vector<Cue> cues;
    // All files share one list, so a translation written just after the hour still finds its
    // sentence at the end of the previous file. This needs the files oldest first. When one cannot
    // be read, `out` is left untouched.
    for (int i = 0; i < file_count; ++i)
        if (!read_cues(files[i], &cues, &sum.bad_lines)) {
            if (summary) *summary = sum;
            return false;
        }
    if (since) {
        std::string from(since);
        // Stamps have fixed width, so comparing text compares time. A shorter `since` such as
        // "2025-03-01 14" keeps everything from that hour on. Untimed lines go too, because they
        // have no place on the audio clock.
        cues.erase(std::remove_if(cues.begin(), cues.end(),
                                  [&](const Cue& c) { return !c.timed || c.stamp.compare(from) < 0; }),
                   cues.end());
    }
    out->clear();
    if (format == kSubtitleVtt) *out += "WEBVTT\n\n";
    int64_t base = 0;
    for (size_t i = 0; i < cues.size(); ++i) {
        const Cue& c = cues[i];
        std::string text = cue_text(c.text, format), translation = cue_text(c.translation, format);
        // Checked before the cue is counted, so skipped cues leave no gap in the numbers and do
        // not set `base`.
        if (text.empty()) continue;
        int64_t start, end;
        if (since) {
            start = c.audio_start_ms;
            end = c.audio_end_ms;
        } else {
            auto begins = [](const Cue& k) { return k.timed ? k.wall_ms : k.stamp_ms; };
            // The first cue written starts at zero. If it began at 14:05:07.512 and the next at
            // 14:05:20.512, the next starts at 13000 ms.
            if (sum.cues == 0) base = begins(c);
            start = begins(c) - base;
            if (c.timed) {
                // The length comes from the audio clock: 0:00:12.340-0:00:14.560 lasts 2220 ms.
                end = start + (c.audio_end_ms - c.audio_start_ms);
            } else {
                end = start + kUntimedCueMs;
                // If the next cue begins 1500 ms after this one, this one ends there and not at
                // 4000 ms.
                if (i + 1 < cues.size() && begins(cues[i + 1]) - base < end) end = begins(cues[i + 1]) - base;
                ++sum.untimed_cues;
            }
        }
        // Also covers an end at or before its start. A cue from 1000 to 1050 ms is stretched to
        // 1200, even if that runs into the next one.
        if (end < start + kShortestCueMs) end = start + kShortestCueMs;
        ++sum.cues;
        *out += std::to_string(sum.cues) + "\n";
        append_time(out, start, format);
        *out += " --> ";
        append_time(out, end, format);
        *out += "\n" + text + "\n";
        if (!translation.empty()) *out += translation + "\n";
        *out += "\n";
    }
    if (summary) *summary = sum;
    return true;
}

int transcript_export_write(const char* const* files, int file_count, const char* since, int format,
                            const char* out_path, TranscriptExportSummary* summary) {
    std::string text;
    TranscriptExportSummary sum{};
    bool read = transcript_export_text(files, file_count, since, format, &text, &sum);
    // Copied before the checks below, so the caller has the counts on failure as well.
    if (summary) *summary = sum;
    if (!read) return kErrBadFile;
    // Returns before anything is written, so a file already at `out_path` stays as it was.
    if (sum.cues == 0) return kErrNothingNew;
    return plat_file_replace(out_path, text.data(), text.size()) == kPlatOk ? kOk : kErrUnavailable;
}

int transcript_export_session(const char* since, int format, const char* out_path, TranscriptExportSummary* summary) {
    std::string from(since ? since : "");
    if (from.size() < 13) return kErrArgs;
    std::string first = from.substr(0, 13);
    // Brings the first 13 characters of `since` into the form of an hour key: "2025-03-01 14"
    // becomes "2025-03-01-14". Files with a smaller key are not read.
    for (char& c : first)
        if (c == ' ' || c == ':') c = '-';
    std::vector<std::string> paths;
    for (const std::string& key : hour_keys()) {
        char path[1200];
        if (key >= first && transcript_hour_path(key.c_str(), path, sizeof path)) paths.push_back(path);
    }
    std::vector<const char*> files;
    // The pointers are taken only once `paths` is complete, since adding to it could move the
    // strings they point into.
    for (const std::string& p : paths) files.push_back(p.c_str());
    return transcript_export_write(files.data(), (int)files.size(), from.c_str(), format, out_path, summary);
}

int transcript_hours(char (*keys)[kTranscriptKeyCap], int cap) {
    std::vector<std::string> all = hour_keys();
    int n = 0;
    // Walks the sorted keys backwards, so the caller gets the newest hours first and a small `cap`
    // drops the oldest.
    for (auto it = all.rbegin(); it != all.rend() && n < cap; ++it)
        text_copy(keys[n++], kTranscriptKeyCap, it->c_str());
    return n;
}

// Only builds the path and does not check that the file exists. On false, `out` may be unset or
// hold a cut path, so it must not be used.
bool transcript_hour_path(const char* key, char* out, size_t cap) {
    char folder[1024];
    if (!transcript_folder(folder, sizeof folder)) return false;
    int n = snprintf(out, cap, "%s/%s.txt", folder, key);
    return n > 0 && (size_t)n < cap;
}
