// Hourly transcript files "<year-month-day-hour>.txt" in "transcripts" in the data folder (the
// program folder when portable) or a folder the user chose, appended one flushed line per sentence
// or translation. UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tm;

// Where a sentence lies in what was heard: its first and last sound on the session's audio clock
// (ms of recognised sound since the program first started recognition, the same across restarts),
// and when its first sound played (ms since 1970, UTC). All 0 when unknown.
struct SentenceTimes {
    int64_t audio_start_ms;
    int64_t audio_end_ms;
    int64_t wall_start_ms;
};

// The local time of now with milliseconds; tests replace it to cross an hour.
using TranscriptClock = void (*)(struct tm* local, int* millis);
// Null restores the system clock.
void transcript_set_clock(TranscriptClock clock);
// The default folder: "transcripts" in the data folder (plat_home_dir). False when unknown.
bool transcript_default_folder(char* out, size_t cap);
// The folder the files go to: the one chosen in the settings, else the default. False when unknown.
bool transcript_folder(char* out, size_t cap);
// Sets the chosen folder (null or empty: the default). A change closes the open file, so the next
// line opens its file in the new folder; held lines follow it there. While the chosen folder takes
// no file, lines go to the default folder instead.
void transcript_set_folder(const char* folder);
// Creates `folder` when missing and checks that a file can be made in it (the probe is removed).
bool transcript_folder_writable(const char* folder);

// "2025-03-01 14:05:09.1230" of now (the fraction is milliseconds * 10).
void transcript_timestamp(char* out, size_t cap);
// "2025-03-01-14" of now.
void transcript_hour_key(char* out, size_t cap);
// Opens the file of `hour_key` for appending; true when it is open.
bool transcript_open(const char* hour_key);
// Appends "[timestamp] text" (or "[timestamp]   -> text" for a translation) to the file of the
// current hour, opening or rotating the file as needed. Empty texts write nothing. A line goes in
// whole or not at all; one that does not go in (a full disk, a folder that cannot be written) is
// held, with up to 31 more, and written before the next line.
void transcript_append(const char* timestamp, const char* text, int is_translation);
// The same with the sentence's times (null or all 0: none, the line as above) inside the bracket
// after the timestamp: "[2025-03-01 14:05:09.1230 | 14:05:07.512 | 0:00:12.340-0:00:14.560] text",
// the local time its first sound played, then its start and end on the session's audio clock.
void transcript_append_timed(const char* timestamp, const SentenceTimes* times, const char* text, int is_translation);
// The bracket's inside for `timestamp` and `times` as transcript_append_timed writes it.
void transcript_bracket(char* out, size_t cap, const char* timestamp, const SentenceTimes* times);
// True while lines are not reaching the file (since the last open or write failed).
bool transcript_failing();
// Tries the held lines once more, then closes the file and forgets its key.
void transcript_close();
