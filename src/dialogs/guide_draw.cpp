// Drawing the guide: header, summary card, the scrolling list of model groups and program files,
// the footer and the scrollbar.
#include <cstdio>
#include <cstring>

#include "asr/punct.h"
#include "base/text_utf8.h"
#include "base/ui_text.h"
#include "build_settings.h"
#include "dialogs/guide.h"
#include "dialogs/guide_state.h"
#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/update_state.h"

namespace {

// The lower edge of the summary strip, which is 66 px high and starts at 78. Moving one means
// moving the other.
constexpr float kListTop = 144;
// A 46 px card and a 6 px gap.
constexpr float kRowStep = 52;

// What the helpers share during one draw. `s` points at a local of guide_draw, so a Ctx must not
// outlive that call.
struct Ctx {
    tq_guide_t* g;
    KitDraw* d;
    DialogPalette p;
    uint32_t good, warning;
    const GuideSnapshot* s;
};

KitColor ink(uint32_t rgb, int alpha = kDialogTextAlpha) { return kit_color_rgb(rgb, alpha); }

// `primary` gives both the accent fill and the bold label. With `hit` false the button is painted
// but gets no rectangle in the guide's list.
void button(Ctx& c, int32_t id, const char* label, float x, float y, float w, float h, bool primary, bool hit) {
    DialogButtonLook look{7, 13, primary, primary, c.g->hover_id == id, 0};
    dialog_button(c.d, c.p, hit ? DialogHits{c.g->hits, &c.g->hit_count, kGuideHitCap} : kDialogNoHits, id, label, x, y,
                  w, h, look);
}

// A list row's button registers only its part inside the list band, and nothing when less than
// half of it shows.
void list_button(Ctx& c, int32_t id, const char* label, float x, float y, float w, float h) {
    button(c, id, label, x, y, w, h, false, false);
    // With a list bottom of 480, a 22 px button at y 465 keeps 15 px and is registered; at 472
    // only 8 px remain, less than 11, and it is not. Clipping matters because list rows register
    // before the header and footer, and the first match wins: a covered row button would take
    // their presses.
    float top = y > c.g->list_top ? y : c.g->list_top;
    float bottom = y + h < c.g->list_bottom ? y + h : c.g->list_bottom;
    if (bottom - top < h * 0.5f) return;
    dialog_hit_add(DialogHits{c.g->hits, &c.g->hit_count, kGuideHitCap}, id, x, top, w, bottom - top);
}

// Fill and outline are the same colour at low opacity, weaker on a light theme. The radius of 11
// is half the height and makes the ends round.
void pill(Ctx& c, const char* label, uint32_t colour, float x, float y, float w) {
    kit_draw_fill_color(c.d, kit_color_rgb(colour, c.p.light ? 26 : 30));
    kit_draw_line_color(c.d, kit_color_rgb(colour, c.p.light ? 70 : 90));
    kit_draw_line_width(c.d, 1);
    kit_draw_rrect(c.d, kKitFillStroke, x, y, w, 22, 11);
    dialog_label_centred(c.d, label, x, y, w, 22, dialog_font(11, 0), kit_color_rgb(colour, 245));
}

// `fraction` is used unchecked, so callers clamp it to 0..1 first.
void bar(Ctx& c, float x, float y, float w, float h, float fraction, int track_alpha, int fill_alpha) {
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.line, track_alpha));
    kit_draw_rrect(c.d, kKitFill, x, y, w, h, h * 0.5f);
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.accent, fill_alpha));
    kit_draw_rrect(c.d, kKitFill, x, y, w * fraction, h, h * 0.5f);
}

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

void text(Ctx& c, const char* t, float x, float y, float size, int bold, uint32_t colour, float width = -1) {
    dialog_text(c.d, t, x, y, dialog_font(size, bold), ink(colour), width);
}

// The glyph in a model row's circle.
const char* category_glyph(const char* category) {
    return ui_text(strcmp(category, "punct") == 0 ? kUiGlyphPunct
                   : strcmp(category, "mt") == 0  ? kUiGlyphMt
                                                  : kUiGlyphAsr);
}

void section_head(Ctx& c, const char* title, int count, float y) {
    text(c, title, 24, y + 3, 11.5f, 1, c.p.text);
    char n[32];
    snprintf(n, sizeof n, ui_text(kUiGuideCount), count);
    dialog_text_right(c.d, n, 358 + 220, y + 4, dialog_font(9.5f, 0), ink(c.p.muted));
}

// A row's button, right-aligned at 570: English labels need a wider one, and the pill left of it
// and the title give it the room.
float row_button_w() { return ui_lang() == kUiLangEn ? 56 : 48; }
float row_pill_x() { return 570 - row_button_w() - 6 - 84; }

// The shared frame of a row: card, icon circle with its glyph, title.
void row_frame(Ctx& c, float y, int32_t button_id, bool has_button, const char* glyph, bool model, const char* title) {
    kit_draw_fill_color(c.d, ink(c.p.card, 255));
    kit_draw_line_color(c.d, ink(c.g->hover_id == button_id && has_button ? c.p.accent : c.p.line, 255));
    kit_draw_line_width(c.d, 1);
    kit_draw_rrect(c.d, kKitFillStroke, 22, y, 556, 46, 9);
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.accent, model ? 210 : 150));
    kit_draw_circle(c.d, kKitFill, 45, y + 23, 11);
    KitColor glyph_ink = model ? ink(c.p.accent_text) : kit_color_rgb(c.p.text, 240);
    dialog_label_centred(c.d, glyph, 34, y + 12, 22, 22, dialog_font(11, 1), glyph_ink);
    text(c, title, 62, y + 6, 12.5f, 1, c.p.text, has_button ? row_pill_x() - 66 : 420);
}

// A label with two or more path separators shows "…" and its last two components.
void short_label(const char* label, char* out, size_t cap) {
    if (!label[0]) {
        snprintf(out, cap, "-");
        return;
    }
    const char* seps[2] = {nullptr, nullptr};  // the last and the one before it
    // Each separator pushes the previous one back, so one pass leaves the last two. "a/b/c.bin"
    // gives "…/b/c.bin", which keeps its separator; "b/c.bin" has only one and is printed whole.
    for (const char* p = label; *p; ++p)
        if (*p == '/' || *p == '\\') {
            seps[1] = seps[0];
            seps[0] = p;
        }
    if (seps[1])
        snprintf(out, cap, "…%s", seps[1]);
    else
        snprintf(out, cap, "%s", label);
}

void model_row(Ctx& c, int n, float y) {
    GuideGroupRow row = guide_group_row(*c.s, n);
    if (!row.first) return;
    const char* label = nullptr;
    uint32_t colour = c.p.muted;
    const char* button_label = nullptr;
    char pct[32];
    bool progress = false;
    if (!row.enabled) {
        label = ui_text(kUiDisabled);
    } else if (row.needed == 0) {
        if (row.complete) {
            label = ui_text(kUiReady);
            colour = c.good;
        } else {
            label = ui_text(kUiMissing), colour = c.warning, button_label = ui_text(kUiDownload);
        }
    } else if (row.downloading) {
        snprintf(pct, sizeof pct, ui_text(kUiDownloading), c.s->progress * 100);
        label = pct, colour = c.p.accent, progress = true;
    } else if (row.present > 0) {
        label = ui_text(kUiGuideUpdatable), colour = c.p.accent, button_label = ui_text(kUiUpdate);
    } else {
        label = ui_text(kUiMissing), colour = c.warning, button_label = ui_text(kUiDownload);
    }
    int32_t id = kGuideGroupBase + n;
    GuideItemTexts texts;
    guide_item_texts(row.first, &texts);
    char title[160];
    short_label(texts.label, title, sizeof title);
    const char* glyph = category_glyph(texts.category);
    row_frame(c, y, id, button_label != nullptr, glyph, true, title);

    char detail[192], right[96], size[32];
    const char* source =
        ui_text(c.s->public_list ? kUiGuidePublic : kUiGuideServer);  // where the row's version comes from
    if (row.items > 0 && row.present == row.items)
        snprintf(detail, sizeof detail, ui_text(ui_plural(kUiGuideFilesComplete, row.items)), row.items, source,
                 texts.version);
    else
        snprintf(detail, sizeof detail, ui_text(ui_plural(kUiGuideFilesPartial, row.items)), source, texts.version,
                 row.present, row.items);
    text(c, detail, 62, y + 26, 9.5f, 0, c.p.muted, 346);
    format_size(row.size, size, sizeof size);
    // Before a download the public models are known by the publishers' rounded figures only.
    if (row.size_approximate) {
        char rounded[sizeof size - 8];  // room for "约 " before it
        text_copy(rounded, sizeof rounded, size);
        if (row.size == 0)
            text_copy(size, sizeof size, ui_text(kUiGuideSizeUnknown));
        else
            snprintf(size, sizeof size, ui_text(kUiGuideSizeAbout), rounded);
    }
    if (row.downloading)
        format_speed(c.g->speed, guide_remaining(*c.s), right, sizeof right);
    else if (row.present > 0 && row.items > 0)
        snprintf(right, sizeof right, "%.0f%% · %s", 100.0 * row.present / row.items, size);
    else
        snprintf(right, sizeof right, "%s", size);
    dialog_text_right(c.d, right, 570, y + 26, dialog_font(9.5f, 0), ink(c.p.muted));
    pill(c, label, colour, button_label ? row_pill_x() : 486, y + 7, 84);
    if (button_label) list_button(c, id, button_label, 570 - row_button_w(), y + 6, row_button_w(), 22);
    if (progress) bar(c, 62, y + 36, 346, 4, clamp01(c.s->progress) < 0.02f ? 0.02f : clamp01(c.s->progress), 160, 230);
}

void program_row(Ctx& c, int n, float y) {
    ResourceItem* item = program_item_at(n);
    if (!item) return;
    GuideProgramState state = guide_program_state(*c.s, item);
    const char* label = ui_text(kUiMissing);
    uint32_t colour = c.warning;
    const char* button_label = nullptr;
    char pct[32];
    switch (state) {
    case kProgramDownloading:
        snprintf(pct, sizeof pct, ui_text(kUiDownloading), c.s->progress * 100);
        label = pct, colour = c.p.accent;
        break;
    case kProgramStaged: label = ui_text(kUiGuideStaged), colour = c.p.accent; break;
    case kProgramMissing: button_label = ui_text(kUiDownload); break;
    case kProgramUpdatable:
        label = ui_text(kUiGuideUpdatable), colour = c.p.accent, button_label = ui_text(kUiUpdate);
        break;
    case kProgramReady: label = ui_text(kUiReady), colour = c.good; break;
    }
    int32_t id = kGuideProgramBase + n;
    GuideItemTexts texts;
    guide_item_texts(item, &texts);
    bool app = strcmp(texts.kind, "app") == 0;
    row_frame(c, y, id, button_label != nullptr, ui_text(app ? kUiGlyphApp : kUiGlyphRuntime), false,
              texts.label[0] ? texts.label : texts.path);
    char detail[128], right[96], size[32];
    format_size(texts.size, size, sizeof size);
    bool installed = resource_present(item) && !resource_needs_download(item);
    if (installed) {
        snprintf(detail, sizeof detail, ui_text(kUiGuideServerVersion), texts.version);
        snprintf(right, sizeof right, "%s · %s", ui_text(kUiInstalled), size);
    } else {
        snprintf(detail, sizeof detail, ui_text(kUiGuideServerNotHere), texts.version);
        snprintf(right, sizeof right, "%s", size);
    }
    if (state == kProgramDownloading) format_speed(c.g->speed, guide_remaining(*c.s), right, sizeof right);
    text(c, detail, 62, y + 26, 9.5f, 0, c.p.muted, 346);
    dialog_text_right(c.d, right, 570, y + 26, dialog_font(9.5f, 0), ink(c.p.muted));
    pill(c, label, colour, button_label ? row_pill_x() : 486, y + 7, 84);
    if (button_label) list_button(c, id, button_label, 570 - row_button_w(), y + 6, row_button_w(), 22);
    if (state == kProgramDownloading)
        bar(c, 62, y + 36, 346, 4, clamp01(c.s->progress) < 0.02f ? 0.02f : clamp01(c.s->progress), 160, 230);
}

// A model the program folder holds without a manifest: nothing to download from here.
void local_row(Ctx& c, int n, float y) {
    LocalShown row = local_shown(n);
    const char* glyph = category_glyph(row.category);
    row_frame(c, y, -1, false, glyph, true, row.label);
    bool complete = row.files > 0 && row.present == row.files;
    char detail[96];
    if (complete)
        snprintf(detail, sizeof detail, ui_text(ui_plural(kUiGuideLocalComplete, row.files)), row.files);
    else
        snprintf(detail, sizeof detail, ui_text(ui_plural(kUiGuideLocalPartial, row.files)), row.present, row.files);
    text(c, detail, 62, y + 26, 9.5f, 0, c.p.muted, 346);
    pill(c, ui_text(complete ? kUiReady : kUiMissing), complete ? c.good : c.warning, 486, y + 7, 84);
}

void fade(Ctx& c, uint32_t colour, float top, float height) {
    static const int kAlphas[6] = {240, 200, 160, 120, 80, 40};
    float band = height / 6;
    for (int i = 0; i < 6; ++i) {
        kit_draw_fill_color(c.d, kit_color_rgb(colour, kAlphas[i]));
        // A 14 px fade has bands of 2.33 px whose edges fall between pixels; the extra 0.6 px
        // overlaps the next band and hides the seams.
        kit_draw_rect(c.d, kKitFill, 6, top + band * i, 588, band + 0.6f);
    }
}

void list(Ctx& c) {
    tq_guide_t* g = c.g;
    float y = kListTop - g->scroll;
    section_head(c, ui_text(kUiGuideModels), c.s->groups ? c.s->groups : c.s->local_rows, y);
    y += 20;
    for (int n = 0; n < c.s->groups; ++n, y += kRowStep) model_row(c, n, y);
    if (c.s->groups == 0) {
        char line[320];
        snprintf(line, sizeof line, ui_text(kUiGuideNoList), c.s->status);
        text(c, line, 24, y + 6, 11, 0, c.p.muted, 552);
        y += 34;
        for (int n = 0; n < c.s->local_rows; ++n, y += kRowStep) local_row(c, n, y);
    }
    if (c.s->program_rows > 0) {
        y += 10;
        section_head(c, ui_text(kUiGuidePrograms), c.s->program_rows, y);
        y += 20;
        for (int n = 0; n < c.s->program_rows; ++n, y += kRowStep) program_row(c, n, y);
    }
    if (g->scroll > 0.5f) fade(c, c.p.background, g->list_top, 14);
    if (g->scroll < g->scroll_max - 0.5f) fade(c, c.p.panel, g->list_bottom - 12, 12);
}

void header(Ctx& c) {
    const GuideSnapshot& s = *c.s;
    kit_draw_fill_color(c.d, ink(c.p.background, 255));
    kit_draw_rect(c.d, kKitFill, 1, 1, 598, 77);
    kit_draw_fill_color(c.d, ink(c.p.accent, 255));
    kit_draw_circle(c.d, kKitFill, 37, 27, 14);
    dialog_label_centred(c.d, "TQ", 23, 13, 28, 28, dialog_font(12, 1), ink(c.p.accent_text));
    text(c, ui_text(kUiGuideHeading), 60, 17, 15.5f, 1, c.p.text);
    char line[256];
    uint32_t colour = c.p.muted;
    if (c.g->notice_ticks > 0) {
        snprintf(line, sizeof line, "%s", c.g->notice);
        colour = c.p.accent;
    } else if (s.checking) {
        snprintf(line, sizeof line, "%s", ui_text(s.public_list ? kUiGuideComparingPublic : kUiGuideComparingServer));
    } else if (s.phase != kPhaseFailed || s.stopped) {
        snprintf(line, sizeof line, "%s",
                 ui_text(!s.has_models   ? kUiGuideNoListHint
                         : s.public_list ? kUiGuideComparedPublic
                                         : kUiGuideComparedServer));
    } else {
        const char* unavailable = ui_text(kUiStatusServicePrefix);
        if (strncmp(s.status, unavailable, strlen(unavailable)) == 0)
            snprintf(line, sizeof line, ui_text(kUiGuideOffline), s.status);
        else
            snprintf(line, sizeof line, "%s", ui_text(kUiGuideServerDown));
        colour = c.warning;
    }
    text(c, line, 60, 40, 10.5f, 0, colour, 360);
    const char* top = ui_text(s.checking ? kUiGuideChecking : s.staged ? kUiRestartToUpdate : kUiCheckUpdates);
    button(c, kGuideTopButton, top, 426, 14, 88, 26, false, true);
    button(c, kGuideLater, ui_text(kUiLater), 520, 14, 58, 26, false, true);
}

void summary(Ctx& c) {
    const GuideSnapshot& s = *c.s;
    kit_draw_fill_color(c.d, ink(c.p.background, 255));
    kit_draw_rect(c.d, kKitFill, 1, 78, 598, 66);
    kit_draw_fill_color(c.d, ink(c.p.card, 255));
    kit_draw_line_color(c.d, ink(c.p.line, 255));
    kit_draw_rrect(c.d, kKitFillStroke, 22, 78, 556, 54, 10);
    char line[320];
    GuideSummaryTexts t;
    guide_summary_texts(s, &t);
    text(c, t.title, 38, 87, 14, 1, c.p.text, 386);
    if (s.downloading) {
        snprintf(line, sizeof line, ui_text(kUiDownloading), s.progress * 100);
        pill(c, line, c.p.accent, 460, 86, 104);
        char speed[96], now[32], total[32];
        format_speed(c.g->speed, guide_remaining(s), speed, sizeof speed);
        format_size(s.bytes_now, now, sizeof now);
        format_size(s.bytes_total, total, sizeof total);
        snprintf(line, sizeof line, ui_text(kUiGuideSpeedDownloaded), speed, now, total);
        bar(c, 36, 124, 528, 3, clamp01(s.progress), 120, 235);
    } else {
        pill(c, t.pill, t.pill_good ? c.good : s.has_models ? c.p.accent : c.warning, 460, 86, 104);
        snprintf(line, sizeof line, "%s", t.detail);
    }
    text(c, line, 38, 110, 9.5f, 0, c.p.muted, 524);
}

void footer(Ctx& c) {
    const GuideSnapshot& s = *c.s;
    tq_guide_t* g = c.g;
    float h = g->height;
    float ty = h - 76 > 78 ? h - 76 : 78, by = h - 52;
    kit_draw_fill_color(c.d, ink(c.p.panel, 255));
    kit_draw_rect(c.d, kKitFill, 1, ty - 6, 598, h - ty + 5);
    if (g->restart_notice) {
        text(c, ui_text(kUiGuideRestartReady), 24, ty, 9.5f, 0, c.p.accent, 260);
        button(c, kGuideLaterRestart, ui_text(kUiLater), 328, by, 92, 34, false, true);
        button(c, kGuideTopButton, ui_text(kUiGuideRestartNow), 428, by, 150, 34, true, true);
        return;
    }
    bool something = s.complete_groups < s.groups || s.pending_programs > 0;
    if (g->notice_ticks > 0) {
        text(c, g->notice, 24, ty, 9.5f, 0, c.p.accent, 500);
    } else if (g->config && g->config->punct && !g->config->punct_skip && s.models_ready && !punct_model_present()) {
        text(c, ui_text(kUiGuidePunctMissing), 24, ty, 9.5f, 0, c.p.accent, 500);
    } else {
        GuideSummaryTexts t;
        guide_summary_texts(s, &t);
        text(c, t.footer, 24, ty, 9.5f, 0, c.p.muted, 500);
    }
    if (something) button(c, kGuideDownloadMissing, ui_text(kUiGuideDownloadMissing), 22, by, 150, 34, false, true);
    button(c, kGuideStart, ui_text(kUiGuideStart), 428, by, 150, 34, s.models_ready, true);
}

void scrollbar(Ctx& c) {
    tq_guide_t* g = c.g;
    // Nothing to scroll means no bar, and it also keeps a zero scroll_max away from the division
    // below.
    if (g->scroll_max <= 0.5f) return;
    float H = g->list_bottom - g->list_top;
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.line, 150));
    kit_draw_rrect(c.d, kKitFill, 580, g->list_top, 6, H, 3);
    // The thumb is to the track as the band is to the content. With H 336 and scroll_max 200 it is
    // 336 * 336 / 536 = 210.6 px long; at scroll 100 it has covered half of the remaining 125.4 px
    // and starts at 206.7. The 36 px minimum keeps it visible in a long list.
    float len = H * H / (g->scroll_max + H);
    if (len < 36) len = 36;
    float top = g->list_top + g->scroll / g->scroll_max * (H - len);
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.muted, 200));
    kit_draw_rrect(c.d, kKitFill, 580, top, 6, len, 3);
}

void layout_list(tq_guide_t* g, const GuideSnapshot& s) {
    g->list_top = kListTop;
    g->list_bottom = g->height - 80 < 244 ? 244 : g->height - 80;
    float content = s.groups * kRowStep + 20;
    if (s.groups == 0) content += 34 + s.local_rows * kRowStep;
    if (s.program_rows > 0) content += 30 + s.program_rows * kRowStep;
    float excess = content - (g->list_bottom - g->list_top);
    g->scroll_max = excess > 0 ? excess : 0;
    if (g->scroll > g->scroll_max) g->scroll = g->scroll_max;
    if (g->scroll < 0) g->scroll = 0;
}

}  // namespace

// Takes one snapshot for the frame and paints back to front. The list must come first and the
// header, summary and footer after it, because their opaque backgrounds are what cuts the list to
// its band. Sizes come from the guide's own height, not from the view's arguments.
void guide_draw(tq_guide_t* g, KitDraw* d) {
    GuideSnapshot s;
    guide_snapshot(&s);
    Ctx c{g, d, dialog_palette(g->config ? g->config->theme : 0), 0, 0, &s};
    // The two status colours are not in the palette; each has a darker shade for light themes and
    // a paler one for dark themes.
    c.good = c.p.light ? 0x1F8A63 : 0x8FD98F;
    c.warning = c.p.light ? 0xB8352C : 0xE57C7C;
    // Must be reset before the first button registers. Rectangles left from the last frame would
    // come first in the search and answer for buttons that have moved or gone.
    g->hit_count = 0;
    kit_draw_clear(d, ink(c.p.background, 255));
    kit_draw_fill_color(d, ink(c.p.panel, 255));
    kit_draw_line_color(d, ink(c.p.line, 255));
    kit_draw_line_width(d, 1);
    // The half-pixel offset centres the 1 px outline on whole pixels, so it is drawn sharp.
    kit_draw_rrect(d, kKitFillStroke, 0.5f, 0.5f, 599, g->height - 1, 12);
    layout_list(g, s);
    list(c);
    header(c);
    summary(c);
    footer(c);
    scrollbar(c);
}
