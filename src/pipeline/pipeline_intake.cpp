/*
 * Files each update either as a recognised line or, when its text is empty, as a translation for a
 * line that came earlier. A final line gets a timestamp that is remembered by sentence id, so its
 * translation can be written to the transcript with the same bracket. The history is a ring that
 * is overwritten from the oldest line on. A pass holds translations back until its lines are in,
 * because a line update also overwrites the translation of the line it refreshes.
 */
#include "pipeline/pipeline_intake.h"

#include <cstring>

#include "base/text_utf8.h"
#include "pipeline/pipeline_transcript.h"

namespace {
// Ids start again from 1 after every pipeline start, so older lines may carry the same id as a
// current one: the newest line with the id is the sentence being translated.
HistoryLine* history_find(SubtitleIntake* in, int32_t id) {
    // Id 0 marks no sentence, so it matches no line.
    if (id == 0) return nullptr;
    for (uint32_t i = in->history_count; i-- > 0;) {
        HistoryLine* line = pipeline_history_at(in, i);
        if (line->sentence_id == (uint32_t)id) return line;
    }
    return nullptr;
}

const SentenceStamp* stamp_of(const SubtitleIntake* in, int32_t id) {
    for (int i = 0; i < in->stamp_count; ++i)
        if (in->stamps[i].sentence_id == id) return &in->stamps[i];
    return nullptr;
}

void stamp_put(SubtitleIntake* in, int32_t id, const char* timestamp, const SentenceTimes& times) {
    SentenceStamp* s = nullptr;
    for (int i = 0; i < in->stamp_count && !s; ++i)
        if (in->stamps[i].sentence_id == id) s = &in->stamps[i];
    if (!s) {
        // A new id needs a free slot: the oldest stamp is shifted out and the rest move down,
        // which keeps the array oldest first. A known id is refreshed where it stands.
        if (in->stamp_count == kStampSlots) {
            memmove(&in->stamps[0], &in->stamps[1], sizeof in->stamps[0] * (kStampSlots - 1));
            --in->stamp_count;
        }
        s = &in->stamps[in->stamp_count++];
        s->sentence_id = id;
    }
    text_copy(s->timestamp, kStampCap, timestamp);
    s->times = times;
}

int take_translation(SubtitleIntake* in, const LineUpdate* u, char* stamp) {
    const SentenceStamp* known = stamp_of(in, u->sentence_id);
    // The stamp is filled in before the early returns, so the caller gets it even when the history
    // does not change.
    text_copy(stamp, kStampCap, known ? known->timestamp : "");
    if (!u->translation[0]) return kIntakeNothing;
    HistoryLine* line = history_find(in, u->sentence_id);
    if (!line) return kIntakeNothing;  // the line has left the history: the translation goes nowhere
    text_copy(line->translation, kHistoryTextCap, u->translation);
    line->is_final = 1;
    transcript_append_timed(stamp, known ? &known->times : &u->times, u->translation, 1);
    return kIntakeUpdated;
}

int take_line(SubtitleIntake* in, const LineUpdate* u, char* stamp) {
    if (u->is_final) {
        // One timestamp serves the history callback, the transcript line and, through stamp_put, a
        // later translation. The subtitle export pairs the two lines by equal brackets, so they
        // must not get separate timestamps.
        transcript_timestamp(stamp, kStampCap);
        stamp_put(in, u->sentence_id, stamp, u->times);
        transcript_append_timed(stamp, &u->times, u->text, 0);
        if (u->translation[0]) transcript_append_timed(stamp, &u->times, u->translation, 1);
    } else {
        const SentenceStamp* known = stamp_of(in, u->sentence_id);
        text_copy(stamp, kStampCap, known ? known->timestamp : "");
    }
    HistoryLine* newest = pipeline_history_newest(in);
    if (u->sentence_id != 0 && u->sentence_id == in->last_line_id && newest) {
        text_copy(newest->text, kHistoryTextCap, u->text);
        text_copy(newest->translation, kHistoryTextCap, u->translation);
        newest->is_final = u->is_final ? 1 : 0;
        return kIntakeUpdated;
    }
    in->last_line_id = u->sentence_id;
    // A partial that follows an unfinished line (say one cut short by a restart) takes its place.
    int replaces = !u->is_final && newest && !newest->is_final;
    history_append(in, u->text, u->translation, u->is_final);
    pipeline_history_newest(in)->sentence_id = (uint32_t)u->sentence_id;
    return replaces ? kIntakeReplaced : kIntakeAppended;
}

void seen_one(SubtitleIntake* in, const LineUpdate* u, IntakeSeenFn seen, void* ctx) {
    char stamp[kStampCap];
    int change = pipeline_intake_update(in, u, stamp);
    if (seen) seen(ctx, u, change, stamp);
}
}  // namespace

HistoryLine* pipeline_history_at(SubtitleIntake* in, uint32_t i) {
    return &in->history[(in->history_start + i) % kHistoryLines];
}

HistoryLine* pipeline_history_newest(SubtitleIntake* in) {
    if (in->history_count == 0) return nullptr;
    return pipeline_history_at(in, in->history_count - 1);
}

void history_append(SubtitleIntake* in, const char* text, const char* translation, int is_final) {
    HistoryLine* line = pipeline_history_newest(in);
    if (!(line && !is_final && !line->is_final)) {
        // In a full ring the oldest slot becomes the newest line. With history_start 5, slot 5 is
        // reused and the start moves to 6, so index 47 lands on slot 5 again.
        if (in->history_count == kHistoryLines) {
            line = &in->history[in->history_start];
            in->history_start = (in->history_start + 1) % kHistoryLines;
        } else {
            line = pipeline_history_at(in, in->history_count);
            ++in->history_count;
        }
    }
    text_copy(line->text, kHistoryTextCap, text ? text : "");
    text_copy(line->translation, kHistoryTextCap, translation ? translation : "");
    line->is_final = is_final ? 1 : 0;
}

int pipeline_intake_update(SubtitleIntake* in, const LineUpdate* u, char* stamp) {
    char scratch[kStampCap];
    // Both handlers write the stamp unconditionally, so a null one is pointed at a local buffer.
    if (!stamp) stamp = scratch;
    return u->text[0] ? take_line(in, u, stamp) : take_translation(in, u, stamp);
}

int pipeline_intake_take(SubtitleIntake* in, IntakeSeenFn seen, void* ctx) {
    int n = 0, taken = 0;
    LineUpdate update;
    while (pipeline_take_update(&update)) {
        ++taken;
        if (update.text[0]) {
            seen_one(in, &update, seen, ctx);
            continue;
        }
        // A full buffer is handled early, in order, to make room without losing a translation.
        if (n == kResultQueueLen) {
            for (int i = 0; i < n; ++i) seen_one(in, &in->held[i], seen, ctx);
            n = 0;
        }
        // Held as a copy, since the next turn of the loop reuses `update`.
        in->held[n++] = update;
    }
    for (int i = 0; i < n; ++i) seen_one(in, &in->held[i], seen, ctx);
    return taken;
}
