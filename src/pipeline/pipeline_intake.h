// The one intake of what the pipeline publishes: it turns the updates into the subtitle history
// (the latest 48 lines), the stamps of finished sentences and the transcript lines. The main tick
// and the test harness both drive it; it runs on the one thread that drives it (the UI thread).
#pragma once
#include <cstdint>

#include "pipeline/pipeline.h"

constexpr int kHistoryLines = 48;
// As the pipeline's texts: a line reaches the overlay as whole as it reaches the transcript.
constexpr int kHistoryTextCap = 1024;
constexpr int kStampSlots = 16;
constexpr int kStampCap = 32;

// One subtitle line of the history.
struct HistoryLine {
    char text[kHistoryTextCap];         // recognised text
    char translation[kHistoryTextCap];  // empty until a translation arrives
    uint8_t is_final;                   // sentence finished, or its translation arrived
    uint32_t sentence_id;               // the pipeline's id of the sentence
};

// Transcript timestamp and times of a final line, kept so that a late translation carries them too.
struct SentenceStamp {
    int32_t sentence_id;
    char timestamp[kStampCap];
    SentenceTimes times;
};

// What one update did to the history.
enum IntakeChange {
    kIntakeNothing = 0,   // nothing shown changed
    kIntakeUpdated = 1,   // a line shown changed in place (its text, translation or state)
    kIntakeReplaced = 2,  // a new sentence's partial took the place of an unfinished line
    kIntakeAppended = 3,  // a new line went in below the others
};

struct SubtitleIntake {
    HistoryLine history[kHistoryLines];  // ring, oldest first from history_start
    uint32_t history_count;
    uint32_t history_start;
    int32_t last_line_id;               // sentence id of the newest line
    SentenceStamp stamps[kStampSlots];  // oldest first
    int32_t stamp_count;
    LineUpdate held[kResultQueueLen];  // a pass's translations, taken after its lines
};

// Called for every update a pass took, after it was handled: what it changed and its sentence's
// transcript timestamp ("" when none).
using IntakeSeenFn = void (*)(void* ctx, const LineUpdate* update, int change, const char* stamp);

// Appends a line, or overwrites the newest one when both it and the new line are unfinished.
// The caller sets `sentence_id`.
void history_append(SubtitleIntake* in, const char* text, const char* translation, int is_final);
// Newest history line, or null when the history is empty.
HistoryLine* pipeline_history_newest(SubtitleIntake* in);
// The i-th line from the oldest (i below history_count).
HistoryLine* pipeline_history_at(SubtitleIntake* in, uint32_t i);

// Handles one update: a final line or a translation goes to the transcript with its sentence's
// timestamp and times, then into the history. The timestamp is copied to `stamp` (kStampCap bytes,
// may be null). Returns an IntakeChange.
int pipeline_intake_update(SubtitleIntake* in, const LineUpdate* update, char* stamp);
// Takes every pending update. The pipeline hands out waiting translations before the current line,
// yet a translation is queued only after its final line was published: so within one pass the lines
// go first, and a fast translation never reaches the history before its line (which would wipe it)
// nor the transcript without its sentence's timestamp. Returns how many updates were taken.
int pipeline_intake_take(SubtitleIntake* in, IntakeSeenFn seen, void* ctx);
