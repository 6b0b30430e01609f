// Subtitle files from transcripts: the sentences of the current session, or of one hour's file,
// written as SubRip (.srt) or WebVTT (.vtt), each cue the sentence with its translation below it.
// UI thread (it reads and writes whole files; nothing of it runs in the tick).
#pragma once
#include <cstddef>
#include <string>

enum SubtitleFormat { kSubtitleSrt = 0, kSubtitleVtt = 1 };

constexpr size_t kTranscriptKeyCap = 24;

struct TranscriptExportSummary {
    int cues;          // cues written
    int untimed_cues;  // of them, lines of an older transcript without audio times: timed by the
                       // wall clock from the first line of the hour, each until the next
    int bad_lines;     // lines that were not transcript lines, left out
};

// The cues of the transcript files `files` (in order) as the text of a subtitle file. With `since`
// (a transcript timestamp) only the lines stamped at or after it that carry audio times are taken,
// and the cues are timed by the session's audio clock; without it every line is taken and the cues
// are timed from the first line of the files. False when a file could not be read.
bool transcript_export_text(const char* const* files, int file_count, const char* since, int format, std::string* out,
                            TranscriptExportSummary* summary);
// The same into the file `out_path`, replaced whole. kOk; kErrNothingNew when there was no cue
// (nothing is written); kErrBadFile when a transcript could not be read; kErrUnavailable when the file
// could not be written.
int transcript_export_write(const char* const* files, int file_count, const char* since, int format,
                            const char* out_path, TranscriptExportSummary* summary);
// The session since `since` (a transcript timestamp): the files of the transcript folder from
// the hour of `since` on. Results as transcript_export_write.
int transcript_export_session(const char* since, int format, const char* out_path, TranscriptExportSummary* summary);
// The hour keys ("2025-03-01-14") of the transcript files in the folder, newest first; how many
// (at most `cap`).
int transcript_hours(char (*keys)[kTranscriptKeyCap], int cap);
// The path of the file of hour `key` in the transcript folder. False when unknown.
bool transcript_hour_path(const char* key, char* out, size_t cap);
