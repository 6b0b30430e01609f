/*
 * Strict parser that turns SubRip or WebVTT text into cues with millisecond times and stops at the
 * first departure from the format, giving a reason and a line number. After the WebVTT header
 * check, one index walks the lines cue by cue: number or identifier, timing, then text up to a
 * blank line. Cues read before a failure stay in the output, so callers must go by the return
 * value.
 */
#include "support/subtitle_reader.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {
// "HH:MM:SS,mmm" (SubRip) or "HH:MM:SS.mmm" (WebVTT; hours may be left out there).
bool parse_time(const std::string& s, bool vtt, int64_t* ms) {
    char sep = vtt ? '.' : ',';
    int h = 0, m = 0, sec = 0, milli = 0, used = 0;
    // %n stores the characters consumed; comparing that with the length refuses trailing text, as
    // in "00:00:01,500x" (12 of 13).
    std::string format = std::string("%d:%2d:%2d") + sep + "%3d%n";
    if (sscanf(s.c_str(), format.c_str(), &h, &m, &sec, &milli, &used) == 4 && used == (int)s.size()) {
        if (s.find(':') < 2) return false;  // hours have at least two digits
    } else if (vtt && sscanf(s.c_str(), "%2d:%2d.%3d%n", &m, &sec, &milli, &used) == 3 && used == (int)s.size()) {
        // The failed first scan may have left the minutes in h: "01:02.500" sets it to 1 there.
        h = 0;
    } else {
        return false;
    }
    // "MM:SS.mmm" has nine characters, so "1:02.500" is refused, while "01:02.500" gives 62 * 1000
    // + 500 = 62500.
    if (m > 59 || sec > 59 || s.size() < 9) return false;
    *ms = ((int64_t)h * 3600 + m * 60 + sec) * 1000 + milli;
    return true;
}

// One pass, never rescanning its output: "&amp;lt;" becomes "&lt;", not "<". An unknown entity
// stays as written.
std::string decode_entities(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&') {
            out += in[i];
            continue;
        }
        static const char* const names[][2] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}};
        bool found = false;
        for (const auto& n : names)
            if (in.compare(i, strlen(n[0]), n[0]) == 0) {
                out += n[1];
                // Leaves i on the closing semicolon, which the outer loop steps past and no later
                // name can match.
                i += strlen(n[0]) - 1;
                found = true;
            }
        if (!found) out += '&';
    }
    return out;
}
}  // namespace

bool subtitle_read(const std::string& text, bool vtt, std::vector<SubtitleCue>* cues, std::string* error) {
    cues->clear();
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    size_t i = 0;
    // Captures i by reference, so the message gives the one-based line where the cursor stands at
    // the call.
    auto fail = [&](const std::string& why) {
        *error = why + " (line " + std::to_string(i + 1) + ")";
        return false;
    };
    if (vtt) {
        std::string first = lines.empty() ? "" : lines[0];
        if (first.compare(0, 3, "\xEF\xBB\xBF") == 0) first = first.substr(3);
        if (first.compare(0, 6, "WEBVTT") != 0 || (first.size() > 6 && first[6] != ' ' && first[6] != '\t'))
            return fail("no WEBVTT header");
        i = 1;
        while (i < lines.size() && !lines[i].empty()) ++i;  // the header's own lines
    }
    int64_t previous_start = -1;
    while (i < lines.size()) {
        if (lines[i].empty()) {
            ++i;
            continue;
        }
        if (!vtt) {
            // Numbers must run 1, 2, 3 without gaps, compared as text, so "01" is refused too.
            if (lines[i] != std::to_string(cues->size() + 1)) return fail("cue number expected: " + lines[i]);
            ++i;
        } else if (lines[i].find("-->") == std::string::npos) {
            ++i;  // a cue identifier
        }
        if (i >= lines.size()) return fail("cue without timing");
        const std::string& timing = lines[i];
        size_t arrow = timing.find(" --> ");
        if (arrow == std::string::npos) return fail("timing line expected: " + timing);
        SubtitleCue cue;
        std::string end = timing.substr(arrow + 5);
        if (vtt && end.find(' ') != std::string::npos) end = end.substr(0, end.find(' '));  // cue settings
        if (!parse_time(timing.substr(0, arrow), vtt, &cue.start_ms) || !parse_time(end, vtt, &cue.end_ms))
            return fail("bad time: " + timing);
        if (cue.end_ms <= cue.start_ms) return fail("cue ends before it starts: " + timing);
        // Equal starts pass, and the initial -1 lets a first cue begin at 0.
        if (vtt && cue.start_ms < previous_start) return fail("cues out of order: " + timing);
        previous_start = cue.start_ms;
        ++i;
        while (i < lines.size() && !lines[i].empty()) {
            // Also catches a missing blank line between cues, where the next timing line would be
            // taken as text.
            if (lines[i].find("-->") != std::string::npos) return fail("\"-->\" in cue text: " + lines[i]);
            cue.lines.push_back(vtt ? decode_entities(lines[i]) : lines[i]);
            ++i;
        }
        if (cue.lines.empty()) return fail("cue without text");
        cues->push_back(cue);
    }
    return true;
}
