// Drawing of the settings view; every draw registers the rectangles that presses and hovers find.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "base/config.h"
#include "base/text_utf8.h"
#include "base/ui_text.h"
#include "dialogs/settings_internal.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"
#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/catalog_usage.h"
#include "update/update_state.h"

namespace {
// The preview card has a fixed height, so samples are drawn at no more than these sizes. An
// orig_size of 30 is drawn at 22, and draw_preview then adds a note that the sample is scaled.
constexpr int kPreviewOrigMax = 22, kPreviewTransMax = 30;
// Grid of the model cards. Cards are 252 by 84, so these steps leave 12 between columns and 10
// between rows. The y is in content coordinates, before scrolling.
constexpr float kRowX = 22, kRowY = 562, kRowStepX = 264, kRowStepY = 94;

// What each drawing helper needs, passed by reference for one draw. It owns neither the draw
// context nor the window.
struct Canvas {
    KitDraw* d;
    tq_settings_t* dlg;
    DialogPalette p;
    // Points into the window's own hit array and count, so what a helper registers is still there
    // for presses after the Canvas is gone.
    DialogHits hits;
};

// What one model row shows.
struct ModelRow {
    char title[128];
    // Compared with strcmp in draw_row, so it must never be null; draw_row presets it to "other"
    // before a row is filled.
    const char* category;
    char size[32];
    // Empty or "-" means there is no version to show, and the card then prints the size alone.
    char version[64];
    DiskUsage usage;
    // Set for catalogue rows only. Without a switch the card registers no rectangle and its text
    // gets the wider room.
    int has_switch;
    int enabled;
};

// Gives text the dialog's shared alpha. The preview samples bypass it and use 255, so that the
// caption colours show at full strength.
KitColor ink(uint32_t rgb) { return kit_color_rgb(rgb, kDialogTextAlpha); }

void text(Canvas& c, const char* s, float x, float y, float size, int bold, uint32_t rgb, float width) {
    dialog_text(c.d, s, x, y, dialog_font(size, bold), ink(rgb), width);
}

// Draws a button and registers its rectangle under the same id in one step, so the two cannot
// drift apart. Hover compares that id with the one stored in the window.
void button(Canvas& c, int id, const char* label, float x, float y, float w, float h, bool selected) {
    DialogButtonLook look{6, 13, selected ? 1 : 0, 0, c.dlg->hover_id == id ? 1 : 0, 1};
    dialog_button(c.d, c.p, c.hits, id, label, x, y, w, h, look);
}

// Leaves its fill colour, line colour and line width set in the draw context, so whatever is drawn
// next has to set its own.
void card(Canvas& c, float x, float y, float w, float h, float radius, uint32_t border) {
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.card, 255));
    kit_draw_line_color(c.d, kit_color_rgb(border, 255));
    kit_draw_line_width(c.d, 1);
    kit_draw_rrect(c.d, kKitFillStroke, x, y, w, h, radius);
}

void line(Canvas& c, float y) {
    kit_draw_line_color(c.d, kit_color_rgb(c.p.line, 255));
    kit_draw_line_width(c.d, 1);
    kit_draw_line(c.d, 22, y, 538, y);
}

// Falls back to the system font when the family is not installed. The caller owns the result and
// must destroy it, unlike the fonts from dialog_font, which are used here without being released.
KitFont* preview_font(const char* family, float size, int style) {
    return kit_font_installed(family) ? kit_font_create(family, size, style) : kit_font_system(size, style);
}

void draw_preview(Canvas& c, const AppConfig* cfg) {
    card(c, 22, 142, 516, 166, 10, c.p.line);
    text(c, ui_text(kUiSetPreview), 40, 156, 11, 0, c.p.muted, 100);
    button(c, kSetOrigFont, ui_text(kUiSetOrigFont), 410, 166, 112, 30, false);
    button(c, kSetTransFont, ui_text(kUiSetTransFont), 410, 206, 112, 30, false);
    float orig = cfg->orig_size < kPreviewOrigMax ? cfg->orig_size : kPreviewOrigMax;
    float trans = cfg->trans_size < kPreviewTransMax ? cfg->trans_size : kPreviewTransMax;
    KitFont* f = preview_font(cfg->family, orig, kKitFontRegular);
    dialog_text(c.d, ui_text(kUiSetSampleOrig), 40, 190, f, kit_color_rgb(cfg->orig_color, 255), 356);
    kit_font_destroy(&f);
    f = preview_font(cfg->trans_family, trans, kKitFontBold);
    dialog_text(c.d, ui_text(kUiSetSampleTrans), 40, 238, f, kit_color_rgb(cfg->trans_color, 255), 356);
    kit_font_destroy(&f);
    // One note serves both samples: it appears as soon as either configured size is above its cap.
    if (cfg->orig_size > kPreviewOrigMax || cfg->trans_size > kPreviewTransMax)
        text(c, ui_text(kUiSetPreviewScaled), 40, 282, 11, 0, c.p.text, 200);
}

void draw_opacity(Canvas& c, int opacity) {
    text(c, ui_text(kUiSetOpacity), 26, 331, 13, 0, c.p.muted, 90);
    char value[16];
    settings_opacity_text(opacity, value, sizeof value);
    text(c, value, 342, 331, 13, 0, c.p.text, 60);
    // Maps 0..100 to the 200 wide track: opacity 35 gives 70, which puts the knob's centre at x
    // 198.
    float z = opacity / 100.0f * 200;
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.card, 255));
    kit_draw_rrect(c.d, kKitFill, 128, 336, 200, 5, 2.5f);
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.accent, 255));
    // The filled part is at least 2 wide so that it does not vanish at 0; the knob still uses the
    // exact value.
    kit_draw_rrect(c.d, kKitFill, 128, 336, z > 2 ? z : 2, 5, 2.5f);
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.text, 255));
    kit_draw_circle(c.d, kKitFill, 128 + z, 338.5f, 6);
    // The hit area is wider and taller than the 5 high track, reaching 8 past each end, so the
    // knob can be caught even at 0 or 100.
    dialog_hit_add(c.hits, kSetOpacity, 120, 326, 216, 26);
}

// Draws each choice from the config alone and keeps no state of its own, so a changed setting
// shows at the next draw.
void draw_choices(Canvas& c, const AppConfig* cfg) {
    text(c, ui_text(kUiSetAsrLang), 26, 377, 13, 0, c.p.muted, 80);
    button(c, kSetAsrAuto, ui_text(kUiSetAuto), 128, 370, 68, 30, cfg->asr_lang == kAsrAuto);
    button(c, kSetAsrZh, ui_text(kUiSetChinese), 202, 370, 68, 30, cfg->asr_lang == kAsrZh);
    button(c, kSetAsrEn, ui_text(kUiSetEnglish), 276, 370, 68, 30, cfg->asr_lang == kAsrEn);
    button(c, kSetAsrBilingual, ui_text(kUiSetBilingual), 350, 370, 68, 30, cfg->asr_lang == kAsrBilingual);
    button(c, kSetPunct, ui_text(cfg->punct ? kUiSetPunctOn : kUiSetPunctOff), 424, 370, 104, 30, cfg->punct != 0);

    text(c, ui_text(kUiSetTranslate), 26, 423, 13, 0, c.p.muted, 80);
    button(c, kSetTranslate, ui_text(cfg->translate ? kUiSetOn : kUiSetOff), 128, 416, 84, 30, cfg->translate != 0);
    text(c, ui_text(kUiSetInto), 220, 424, 11, 0, c.p.muted, 32);
    button(c, kSetTransAuto, ui_text(kUiSetAuto), 252, 416, 56, 30, cfg->trans_lang == kTransAuto);
    button(c, kSetTransZh, ui_text(kUiSetChinese), 312, 416, 56, 30, cfg->trans_lang == kTransZh);
    button(c, kSetTransEn, ui_text(kUiSetEnglish), 372, 416, 56, 30, cfg->trans_lang == kTransEn);
    button(c, kSetDefaults, ui_text(kUiSetDefaults), 434, 416, 104, 30, false);

    text(c, ui_text(kUiSetSource), 26, 469, 13, 0, c.p.muted, 80);
    button(c, kSetSrcSystem, ui_text(kUiSetSrcSystem), 128, 462, 84, 30, cfg->src_mode == kSourceSystem);
    button(c, kSetSrcMic, ui_text(kUiSetSrcMic), 218, 462, 84, 30, cfg->src_mode == kSourceSystemMic);
    char app[64];
    // The app's name is shown only while app capture is the chosen source and a name is stored.
    // The translated text is itself the format, so it must take exactly one string.
    if (cfg->src_mode == kSourceApp && cfg->src_app[0])
        snprintf(app, sizeof app, ui_text(kUiSetSrcOnly), cfg->src_app);
    else
        text_copy(app, sizeof app, ui_text(kUiSetSrcApp));
    button(c, kSetSrcApp, app, 308, 462, 200, 30, cfg->src_mode == kSourceApp);
    // The note sits in the gap between the source buttons, which end at 492, and the rule at 516,
    // so nothing below has to move when it appears.
    if (cfg->src_mode == kSourceApp && audio_app_standing_in.load()) {
        char note[160];
        snprintf(note, sizeof note, ui_text(kUiHintStandIn), cfg->src_app);
        text(c, note, 128, 497, 10.5f, 0, c.p.accent, 410);
    }
}

// Goes from row number to installed group, to model ordinal, to catalogue item. The caller must
// have filled in defaults, because the early return leaves the title and usage untouched.
void catalogue_row(int k, ModelRow* row) {
    int m = model_ordinal_of(installed_group_at(k));
    ResourceItem* item = model_item_at(m);
    row->has_switch = 1;
    // A row with no matching item still gets a card, with "0 B" and "-" in place of real figures.
    if (m < 0 || !item) {
        row->category = "other";
        text_copy(row->size, sizeof row->size, "0 B");
        text_copy(row->version, sizeof row->version, "-");
        row->enabled = 1;
        return;
    }
    // Stays in scope until the function returns, so the reads of the item below all happen while
    // it is held.
    UpdateGuard guard;
    text_copy(row->title, sizeof row->title, model_group_name(item));
    row->category = model_category(m);
    row->usage = model_group_usage(item);
    format_size(row->usage.bytes, row->size, sizeof row->size);
    // An item that is present but still needs a download does not count as installed; its row
    // shows the item's version instead.
    bool installed = resource_present(item) && !resource_needs_download(item);
    text_copy(row->version, sizeof row->version, installed ? ui_text(kUiInstalled) : item->version);
    row->enabled = model_enabled(m);
}

void local_row(int k, ModelRow* row) {
    int r = settings_local_row(k);
    // With no local model behind the row, the defaults set by draw_row are what gets drawn.
    if (r < 0) return;
    LocalShown shown = local_shown(r);
    text_copy(row->title, sizeof row->title, shown.label);
    row->category = shown.category;
    if (r >= kLocalModelCount) {  // no table row: no file list to measure or date
        text_copy(row->size, sizeof row->size, ui_text(kUiSetLocalSize));
        text_copy(row->version, sizeof row->version, ui_text(kUiVersionLocal));
        return;
    }
    row->usage = local_model_usage(r);
    format_size(row->usage.bytes, row->size, sizeof row->size);
    local_model_version(r, row->version);
}

void draw_row(Canvas& c, int k, bool catalogue) {
    // Zeroed and given defaults first, because both fill functions may return before setting every
    // field.
    ModelRow row{};
    row.category = "other";
    row.usage = kDiskUsageNone;
    if (catalogue)
        catalogue_row(k, &row);
    else
        local_row(k, &row);
    float x = kRowX + (float)(k % 2) * kRowStepX, y = kRowY + (float)(k / 2) * kRowStepY;
    // Switch ids run on from kSetModelSwitch by row number, so the row can be recovered from a
    // pressed id. Hovering the switch highlights the border of the whole card.
    int id = kSetModelSwitch + k;
    card(c, x, y, 252, 84, 8, c.dlg->hover_id == id ? c.p.accent : c.p.line);
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.accent, 220));
    kit_draw_circle(c.d, kKitFill, x + 22, y + 22, 13);
    // Any category other than these two, including the default "other", gets the speech
    // recognition glyph and label.
    bool mt = strcmp(row.category, "mt") == 0, punct = strcmp(row.category, "punct") == 0;
    dialog_label_centred(c.d,
                         ui_text(mt      ? kUiGlyphMt
                                 : punct ? kUiGlyphPunct
                                         : kUiGlyphAsr),
                         x + 9, y + 9, 26, 26, dialog_font(13, 1), ink(c.p.accent_text));
    text(c, row.title, x + 44, y + 9, 13, 1, c.p.text, 198);
    text(c,
         ui_text(mt      ? kUiSetModelMt
                 : punct ? kUiSetModelPunct
                         : kUiSetModelAsr),
         x + 44, y + 26, 10, 0, c.p.muted, 198);
    // With a switch, text starting at x + 12 ends at x + 176, just short of the button at x + 180.
    float width = row.has_switch ? 164 : 228;
    char s[160];
    if (!row.version[0] || strcmp(row.version, "-") == 0)
        text_copy(s, sizeof s, row.size);
    else
        snprintf(s, sizeof s, ui_text(kUiSetSizeVersion), row.size, row.version);
    text(c, s, x + 12, y + 46, 11, 0, c.p.muted, width);
    // A negative date marks an unknown download day; year, month and day are read only when it is
    // not negative.
    if (row.usage.date >= 0)
        snprintf(s, sizeof s, ui_text(kUiSetDownloaded), row.usage.year, row.usage.month, row.usage.day);
    else
        text_copy(s, sizeof s, ui_text(kUiUnknown));
    text(c, s, x + 12, y + 62, 10, 0, c.p.muted, width);
    if (row.has_switch)
        button(c, id, ui_text(row.enabled ? kUiEnabled : kUiDisabled), x + 180, y + 46, 60, 26, row.enabled != 0);
}

// The model list; answers the y below it.
float draw_models(Canvas& c) {
    text(c, ui_text(kUiSetLocalModels), 26, 534, 13, 1, c.p.text, 80);
    text(c, ui_text(kUiSetLocalModelsNote), 108, 536, 11, 0, c.p.muted, 360);
    int n = settings_model_rows();
    // The empty card takes the place of the first row, and the answer is its bottom edge, 562 + 66
    // = 628.
    if (n == 0) {
        card(c, 22, 562, 516, 66, 10, c.p.line);
        text(c, ui_text(kUiSetNoModels), 40, 575, 13, 0, c.p.muted, 360);
        text(c, ui_text(kUiSetNoModelsHow), 40, 599, 11, 0, c.p.muted, 400);
        return 628;
    }
    // Rows beyond the maximum are not drawn but counted in a line below the grid.
    int r = n < kSettingsMaxRows ? n : kSettingsMaxRows;
    bool catalogue = catalogue_has_models();
    for (int k = 0; k < r; ++k) draw_row(c, k, catalogue);
    // Rounds up so that an odd last card still takes a full line: 5 rows give 3 lines, and y = 3 *
    // 94 + 562 = 844.
    float y = (float)((r + 1) / 2) * kRowStepY + kRowY;
    if (r < n) {
        char more[64];
        snprintf(more, sizeof more, ui_text(ui_plural(kUiSetMoreModels, n - r)), n - r);
        text(c, more, 26, y + 2, 11, 0, c.p.muted, 300);
        y += 18;
    }
    return y;
}

// Takes the bottom of the model list; the gap and the rule put its controls 28 lower. draw_export
// adds the same 28 to its own y.
void draw_update(Canvas& c, float y) {
    y += 10;
    line(c, y);
    y += 18;
    text(c, ui_text(kUiSetProgramUpdate), 26, y + 8, 12, 1, c.p.text, 70);
    char status[192];
    update_copy_status(status, sizeof status);
    text(c, status[0] ? status : ui_text(kUiNotChecked), 104, y + 9, 11, 0, c.p.muted, 190);
    bool autostart = plat_autostart_enabled();
    if (kPlatHasAutostart)
        button(c, kSetAutostart, ui_text(autostart ? kUiSetAutostartOn : kUiSetAutostartOff), 300, y, 112, 30,
               autostart);
    // The button stands out when a restart would finish an update or a program update is pending;
    // its label is chosen separately in settings_update_label.
    button(c, kSetUpdate, settings_update_label(), 418, y, 120, 30,
           settings_restart_ready() || program_update_pending());
}

// The transcript folder, with the chooser and the way back to the default. A path too long for
// its room keeps its end, which names the folder.
void draw_transcripts(Canvas& c, float y) {
    const AppConfig* cfg = c.dlg->config;
    text(c, ui_text(kUiSetTranscripts), 26, y + 8, 12, 1, c.p.text, 76);
    char folder[1024], shown[1100];
    settings_transcript_folder(cfg, folder, sizeof folder);
    const char* tail = folder;
    const KitFont* font = dialog_font(11, 0);
    // Drops one leading folder per pass until the text fits: "/home/docs/notes" becomes
    // "…/docs/notes", then "…/notes". The separator is kept, and the search starts one past it so
    // that each pass moves on.
    for (;;) {
        snprintf(shown, sizeof shown, "%s%s", tail == folder ? "" : "…", tail);
        float w = 0, h = 0;
        kit_font_extents(font, shown, 0, &w, &h);
        const char* next = strpbrk(tail + 1, "/\\");
        // With no separator left the last name is kept even if it is too wide.
        if (w <= 296 || !next) break;
        tail = next;
    }
    text(c, folder[0] ? shown : ui_text(kUiUnknown), 104, y + 9, 11, 0, c.p.muted, 300);
    button(c, kSetTranscripts, ui_text(kUiSetTranscriptsChange), 414, y, 62, 30, false);
    // Shown as selected while no folder is configured, which is the same test that makes
    // settings_transcript_folder use the default.
    button(c, kSetTranscriptsDefault, ui_text(kUiSetTranscriptsDefault), 482, y, 56, 30, cfg->transcript_dir[0] == 0);
}

// Called with below + 40, so its row lands at below + 110, under the transcript row at below + 68.
// Changing one of these offsets means checking the others.
void draw_export(Canvas& c, float y) {
    y += 28 + kSettingsExportRowH;
    text(c, ui_text(kUiSetExport), 26, y + 8, 12, 1, c.p.text, 70);
    text(c, ui_text(kUiSetExportHint), 104, y + 9, 11, 0, c.p.muted, 190);
    char label[64];
    settings_export_label(c.dlg->export_hour, label, sizeof label);
    button(c, kSetExportHour, label, 300, y, 130, 30, false);
    button(c, kSetExport, ui_text(kUiSetExportButton), 436, y, 102, 30, false);
}
}  // namespace

// A configured folder wins over the default. If the default cannot be found, out becomes an empty
// string, which draw_transcripts shows as unknown.
void settings_transcript_folder(const AppConfig* cfg, char* out, size_t cap) {
    if (cfg->transcript_dir[0])
        text_copy(out, cap, cfg->transcript_dir);
    else if (!transcript_default_folder(out, cap) && cap > 0)
        out[0] = 0;
}

// Zero or less is shown as a word rather than "0%".
void settings_opacity_text(int opacity, char* out, size_t cap) {
    if (opacity > 0)
        snprintf(out, cap, "%d%%", opacity);
    else
        text_copy(out, cap, ui_text(kUiSetClear));
}

// A non-empty hour must have the full year-month-day-hour shape, since the offsets 5 and 11 are
// not checked. The first argument runs on to the end of the key ("03-01-14"), so the translated
// format has to cut it to five characters.
void settings_export_label(const char* hour, char* out, size_t cap) {
    if (!hour || !hour[0]) {
        text_copy(out, cap, ui_text(kUiSetExportSession));
        return;
    }
    // "2025-03-01-14" as "03-01 14 时"
    snprintf(out, cap, ui_text(kUiSetExportHour), hour + 5, hour + 11);
}

// The marker is looked for last, only when no stop is set and no download is running.
bool settings_restart_ready() {
    const UpdateState* s = update_state();
    return !s->stop && s->phase != kPhaseDownloading && staging_marker_exists();
}

// The order matters: a staged update asks for the restart before anything else, and an empty item
// list can only offer a check.
const char* settings_update_label() {
    if (settings_restart_ready()) return ui_text(kUiRestartToUpdate);
    if (update_state()->item_count == 0) return ui_text(kUiCheckUpdates);
    return ui_text(catalogue_any_needed() ? kUiUpdateNow : kUiCheckUpdates);
}

namespace {
// The header, above the clipped body: title, the line that says whether changes are kept (or the notice), "关闭".
void draw_header(Canvas& c) {
    tq_settings_t* dlg = c.dlg;
    text(c, ui_text(kUiSetHeading), 26, 18, 16, 1, c.p.text, 200);
    // While saves fail, the line says so rather than promise that changes are kept.
    if (dlg->notice_ticks < 1 && config_save_failing())
        text(c, ui_text(kUiSetSubtitleUnsaved), 26, 42, 11, 0, c.p.accent, 380);
    else if (dlg->notice_ticks < 1)
        text(c, ui_text(kUiSetSubtitleSaved), 26, 42, 11, 0, c.p.muted, 380);
    else
        text(c, dlg->notice, 26, 42, 11, 0, c.p.accent, 380);
    // Registered after shift_hits has run, so its rectangle stays where it is drawn however far
    // the body is scrolled.
    button(c, kSetClose, ui_text(kUiClose), 478, 16, 60, 26, false);
}

// The body's rectangles from `first` on were registered in content coordinates: they move with
// the scroll, keep their part below the header, and go when less than half of them shows.
void shift_hits(tq_settings_t* dlg, int first, float view_h) {
    // Compacts the array in place. kept never passes i, so no entry is overwritten before it is
    // read, and the order of the rectangles is preserved.
    int kept = first;
    for (int i = first; i < dlg->hit_count; ++i) {
        DialogHit h = dlg->hits[i];
        h.y -= dlg->scroll;
        float top = h.y > kSettingsHeaderH ? h.y : kSettingsHeaderH;
        float bottom = h.y + h.h < view_h ? h.y + h.h : view_h;
        // A 30 high button is kept with 15 showing and dropped with 14. One wholly out of view
        // gives a negative height and goes too.
        if (bottom - top < h.h * 0.5f) continue;
        h.y = top;
        h.h = bottom - top;
        dlg->hits[kept++] = h;
    }
    dlg->hit_count = kept;
}

void draw_scrollbar(Canvas& c, float view_h) {
    tq_settings_t* dlg = c.dlg;
    float range = dlg->height - view_h;
    // Nothing to scroll. Returning here also keeps the division by range below away from zero.
    if (range < 0.5f) return;
    float top = kSettingsHeaderH + 4, track = view_h - top - 8;
    // The thumb is to the track as the view is to the content: a view of 500 over 1000 gives half
    // the track. The minimum of 36 keeps it visible for long content.
    float len = track * view_h / dlg->height;
    if (len < 36) len = 36;
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.line, 150));
    kit_draw_rrect(c.d, kKitFill, 548, top, 6, track, 3);
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.muted, 200));
    // Scroll 0 puts the thumb at the top of the track, and scroll equal to range puts its lower
    // end exactly at the bottom.
    kit_draw_rrect(c.d, kKitFill, 548, top + dlg->scroll / range * (track - len), 6, len, 3);
}
}  // namespace

// Draws one frame: window background, then the scrolled body from top to bottom, then the fixed
// header and scrollbar. The passed size is ignored in favour of the window's own height and
// view_h.
void settings_draw(void* ctx, KitDraw* d, float, float) {
    auto* dlg = static_cast<tq_settings_t*>(ctx);
    const AppConfig* cfg = dlg->config;
    Canvas c{d, dlg, dialog_palette(cfg->theme), DialogHits{dlg->hits, &dlg->hit_count, kSettingsMaxHits}};
    // Must come before any button is drawn, or the previous frame's rectangles would pile up with
    // the new ones.
    dialog_hits_clear(c.hits);
    // An unset view height, or one not below the content height, means the whole content is shown
    // and no scrollbar appears.
    float view_h = dlg->view_h > 0 && dlg->view_h < dlg->height ? dlg->view_h : dlg->height;

    kit_draw_clear(d, kit_color_rgb(c.p.background, 255));
    kit_draw_fill_color(d, kit_color_rgb(c.p.panel, 255));
    kit_draw_line_color(d, kit_color_rgb(c.p.line, 255));
    kit_draw_line_width(d, 1);
    // The half pixel offset centres the 1 wide outline on pixels, so it comes out sharp.
    kit_draw_rrect(d, kKitFillStroke, 0.5f, 0.5f, 559, view_h - 1, 12);

    // The clip is set before the shift, in view coordinates, and stops 1 short of the sides and
    // bottom so that the body cannot paint over the outline.
    kit_draw_clip(d, 1, kSettingsHeaderH, 558, view_h - kSettingsHeaderH - 1);
    kit_draw_shift(d, 0, -dlg->scroll);
    text(c, ui_text(kUiSetTheme), 26, 103, 13, 0, c.p.muted, 80);
    char theme[64];
    // Positions 0..7 are shown as 1/8 to 8/8.
    snprintf(theme, sizeof theme, "%s  %d/%d  ›", settings_theme_name(cfg->theme),
             settings_theme_position(cfg->theme) + 1, kThemeCycleLength);
    button(c, kSetTheme, theme, 128, 96, 180, 30, false);
    // Each language by its own name, so that either reader finds theirs.
    button(c, kSetUiZh, ui_text(kUiSetLangZh), 392, 96, 70, 30, ui_lang() == kUiLangZh);
    button(c, kSetUiEn, ui_text(kUiSetLangEn), 468, 96, 70, 30, ui_lang() == kUiLangEn);

    draw_preview(c, cfg);
    draw_opacity(c, cfg->opacity);
    draw_choices(c, cfg);
    line(c, 516);
    // The list's height varies with the number of models, so the sections after it are placed from
    // this answer.
    float below = draw_models(c);
    draw_update(c, below);
    draw_transcripts(c, below + 68);
    draw_export(c, below + 40);
    kit_draw_unclip(d);
    // Starts at 0 because only body rectangles exist so far; it has to run before draw_header adds
    // the close button.
    shift_hits(dlg, 0, view_h);

    draw_header(c);
    if (dlg->scroll > 0.5f) {  // the body runs on under the header
        kit_draw_line_color(d, kit_color_rgb(c.p.line, 255));
        kit_draw_line(d, 1, kSettingsHeaderH, 559, kSettingsHeaderH);
    }
    draw_scrollbar(c, view_h);
    // Counts draws, not time: a notice set to 3 shows in three draws. It is lowered last, after
    // draw_header has used it.
    if (dlg->notice_ticks > 0) --dlg->notice_ticks;
}
