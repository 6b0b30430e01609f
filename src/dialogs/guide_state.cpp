/*
 * Turns the updater's live state into plain values the guide can draw and act on. A caller takes a
 * snapshot first, then passes it to the row, state and text functions, so one draw judges progress
 * and staging by the same readings. With a catalogue the snapshot counts model groups and pending
 * program rows; without one it counts the models on disk. The row and item functions still read
 * the live catalogue and hold UpdateGuard while they do.
 */
#include "dialogs/guide_state.h"

#include <cstdio>
#include <cstring>

#include "base/ui_text.h"
#include "build_settings.h"

#include "base/text_utf8.h"
#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/catalog_usage.h"
#include "update/update_download.h"
#include "update/update_state.h"

namespace {

// A staged row still counts as pending, because it takes effect only after a restart; a row being
// downloaded does not.
bool program_pending(GuideProgramState state) { return state != kProgramReady && state != kProgramDownloading; }

}  // namespace

void guide_snapshot(GuideSnapshot* s) {
    *s = GuideSnapshot{};
    UpdateState* u = update_state();
    s->phase = u->phase.load();
    s->stopped = u->stop.load() != 0;
    s->busy = u->busy.load() != 0;
    // The phase counts as running only while the stop flag is clear, here and for downloads below.
    s->checking = s->phase == kPhaseChecking && !s->stopped;
    s->downloading = s->phase == kPhaseDownloading && !s->stopped;
    s->progress = u->progress.load();
    s->bytes_now = s->downloading ? download_bytes_now() : 0;
    s->bytes_total = u->bytes_total.load();
    update_copy_status(s->status, sizeof s->status);
    s->has_models = catalogue_has_models();
    // Only whether the address is empty matters, so a copy cut to seven characters is enough.
    char base[8];
    update_copy_text(u->base_url, base, sizeof base);
    s->public_list = base[0] == 0;
    s->models_ready = models_ready();
    s->staged = update_staged();
    s->groups = model_group_count();
    // The half-filled snapshot is passed on here: guide_group_row reads downloading and busy from
    // it, so both must be set before this loop.
    for (int n = 0; n < s->groups; ++n) {
        GuideGroupRow row = guide_group_row(*s, n);
        s->complete_groups += row.complete ? 1 : 0;
        // Once one complete, enabled translation group is found, the texts of later groups are no
        // longer fetched.
        if (row.complete && row.enabled && !s->translation_ready) {
            GuideItemTexts texts;
            guide_item_texts(row.first, &texts);
            s->translation_ready = strcmp(texts.category, "mt") == 0;
        }
    }
    if (!s->has_models) {
        s->local_rows = kLocalShownCount;
        for (int n = 0; n < kLocalShownCount; ++n) {
            LocalShown row = local_shown(n);
            s->local_complete += row.files > 0 && row.present == row.files ? 1 : 0;
        }
        s->translation_ready = local_translation_ready();
        // Program rows belong to the catalogue, so both of their counts stay 0 from the reset
        // above.
        return;
    }
    // program_rows is both the index and the count. The cap is tested first, so no item past the
    // cap is asked for, and a null item ends the list.
    for (ResourceItem* item; s->program_rows < kGuideProgramRowCap && (item = program_item_at(s->program_rows));) {
        s->pending_programs += program_pending(guide_program_state(*s, item)) ? 1 : 0;
        ++s->program_rows;
    }
}

GuideGroupRow guide_group_row(const GuideSnapshot& s, int n) {
    UpdateGuard guard;  // the row's item and its group name stay whole while a check rewrites them
    GuideGroupRow row{};
    row.first = model_group_first(n);
    if (!row.first) return row;
    row.items = group_item_count(n);
    row.present = group_present_count(n);
    row.needed = group_needed_count(n);
    row.size = group_size_shown(n, &row.size_approximate);
    UpdateState* u = update_state();
    row.enabled = model_enabled(model_ordinal_of((int)(row.first - u->items)));
    // Without the items test an empty group would pass as complete, 0 being equal to 0. Three of
    // three files present with one needing an update is still incomplete.
    row.complete = row.items >= 1 && row.present == row.items && row.needed == 0;
    row.downloading = s.downloading && s.busy && job_matches(row.first, kJobModelGroup);
    return row;
}

GuideProgramState guide_program_state(const GuideSnapshot& s, ResourceItem* item) {
    UpdateGuard guard;
    bool needed = resource_needs_download(item), present = resource_present(item);
    // The order of these tests decides the state. While a download runs, a missing or outdated
    // item shows as downloading even if it was staged before.
    if (s.downloading && (needed || !present)) return kProgramDownloading;
    int status = item_status(item);
    // An item not yet checked has no verdict in its status, so resource_staged is asked instead.
    bool staged = status == kItemStaged || (status == kItemUnchecked && resource_staged(item));
    if (staged || (needed && s.staged)) return kProgramStaged;
    if (needed) return present ? kProgramUpdatable : kProgramMissing;
    return present ? kProgramReady : kProgramMissing;
}

uint64_t guide_remaining(const GuideSnapshot& s) {
    // The figures are unsigned: 120 bytes fetched of a stated 100 must give 0, not a huge wrapped
    // number.
    return s.bytes_total > s.bytes_now ? s.bytes_total - s.bytes_now : 0;
}

void guide_item_texts(const ResourceItem* item, GuideItemTexts* out) {
    UpdateGuard guard;  // a check may be rewriting the catalogue
    text_copy(out->label, sizeof out->label, item_label_in(ui_lang(), item));
    text_copy(out->version, sizeof out->version, item->version);
    text_copy(out->path, sizeof out->path, item->path);
    text_copy(out->kind, sizeof out->kind, item->kind);
    out->category = model_category(model_ordinal_of((int)(item - update_state()->items)));
    out->size = item->size;
}

void guide_summary_texts(const GuideSnapshot& s, GuideSummaryTexts* out) {
    *out = GuideSummaryTexts{};
    if (!s.has_models) {
        snprintf(out->title, sizeof out->title, ui_text(ui_plural(kUiGuideSummaryTitle, s.local_rows)),
                 s.local_complete, s.local_rows);
        out->pill_good = s.local_complete == s.local_rows;
        if (out->pill_good)
            snprintf(out->pill, sizeof out->pill, "%s", ui_text(kUiGuideAllReady));
        else
            snprintf(out->pill, sizeof out->pill, ui_text(kUiGuideNMissing), s.local_rows - s.local_complete);
        snprintf(out->detail, sizeof out->detail, ui_text(kUiGuideLocalDetail), TQ_VERSION, s.status);
        snprintf(out->footer, sizeof out->footer, "%s",
                 ui_text(s.models_ready ? kUiGuideLocalAsrFound : kUiGuideLocalNoAsr));
        return;
    }
    snprintf(out->title, sizeof out->title, ui_text(ui_plural(kUiGuideSummaryTitle, s.groups)), s.complete_groups,
             s.groups);
    // With 5 groups and 3 complete the pill says 2 are pending. Programs do not affect the pill;
    // they show in the detail line and decide the footer.
    int incomplete = s.groups - s.complete_groups;
    out->pill_good = incomplete == 0;
    if (out->pill_good)
        snprintf(out->pill, sizeof out->pill, "%s", ui_text(kUiGuideAllCurrent));
    else
        snprintf(out->pill, sizeof out->pill, ui_text(kUiGuideNPending), incomplete);
    if (s.pending_programs == 0)
        snprintf(out->detail, sizeof out->detail, ui_text(kUiGuideDetailComplete), TQ_VERSION, s.status);
    else
        snprintf(out->detail, sizeof out->detail, ui_text(ui_plural(kUiGuideDetailPending, s.pending_programs)),
                 TQ_VERSION, s.pending_programs, s.status);
    bool something = incomplete > 0 || s.pending_programs > 0;
    snprintf(out->footer, sizeof out->footer, "%s",
             ui_text(something ? kUiGuideFooterSomething : kUiGuideFooterNothing));
}
