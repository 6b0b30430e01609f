// The subtitle history: a ring of the 48 most recent lines, oldest first.
#include "base/text_utf8.h"
#include "overlay/overlay.h"

// Logical index 0 is the slot at history_start, and the modulo wraps indexes past the end of the
// array. history_append uses the accessors to rewrite the newest line or take another slot.
HistoryLine* overlay_history_at(Overlay* app, uint32_t i) {
    return &app->history[(app->history_start + i) % kHistoryLines];
}

HistoryLine* overlay_history_newest(Overlay* app) {
    if (app->history_count == 0) return nullptr;
    return overlay_history_at(app, app->history_count - 1);
}

void history_append(Overlay* app, const char* text, const char* translation, int is_final) {
    HistoryLine* line = overlay_history_newest(app);
    if (!(line && !is_final && !line->is_final)) {
        if (app->history_count == kHistoryLines) {
            // With the ring full, the oldest slot is reused and the start moves on, so that slot
            // becomes the newest.
            line = &app->history[app->history_start];
            app->history_start = (app->history_start + 1) % kHistoryLines;
        } else {
            line = overlay_history_at(app, app->history_count);
            ++app->history_count;
        }
    }
    text_copy(line->text, kHistoryTextCap, text ? text : "");
    text_copy(line->translation, kHistoryTextCap, translation ? translation : "");
    line->is_final = is_final ? 1 : 0;
}
