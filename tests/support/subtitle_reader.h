// A strict reader of SubRip and WebVTT files, to read the program's subtitle exports back as a
// player would: every cue's times and text lines, or the first thing a player would trip over.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SubtitleCue {
    int64_t start_ms, end_ms;
    std::vector<std::string> lines;  // WebVTT entities decoded
};

// `vtt`: WebVTT, else SubRip. False with `error` set when the text is not a valid file of its kind.
bool subtitle_read(const std::string& text, bool vtt, std::vector<SubtitleCue>* cues, std::string* error);
