// Drawing the guide: header, summary card, the scrolling list of model groups and program files,
// the footer and the scrollbar.
#include <cstdio>
#include <cstring>

#include "asr/punct.h"
#include "base/text_utf8.h"
#include "build_settings.h"
#include "dialogs/guide.h"
#include "dialogs/guide_state.h"
#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/update_state.h"

namespace {

constexpr float kListTop = 144;
constexpr float kRowStep = 52;

struct Ctx {
    tq_guide_t* g;
    KitDraw* d;
    DialogPalette p;
    uint32_t good, warning;
    const GuideSnapshot* s;
};

KitColor ink(uint32_t rgb, int alpha = kDialogTextAlpha) { return kit_color_rgb(rgb, alpha); }

void button(Ctx& c, int32_t id, const char* label, float x, float y, float w, float h, bool primary, bool hit) {
    DialogButtonLook look{7, 13, primary, primary, c.g->hover_id == id, 0};
    dialog_button(c.d, c.p, hit ? DialogHits{c.g->hits, &c.g->hit_count, kGuideHitCap} : kDialogNoHits, id, label, x, y,
                  w, h, look);
}

// A list row's button registers only its part inside the list band, and nothing when less than
// half of it shows.
void list_button(Ctx& c, int32_t id, const char* label, float x, float y, float w, float h) {
    button(c, id, label, x, y, w, h, false, false);
    float top = y > c.g->list_top ? y : c.g->list_top;
    float bottom = y + h < c.g->list_bottom ? y + h : c.g->list_bottom;
    if (bottom - top < h * 0.5f) return;
    dialog_hit_add(DialogHits{c.g->hits, &c.g->hit_count, kGuideHitCap}, id, x, top, w, bottom - top);
}

void pill(Ctx& c, const char* label, uint32_t colour, float x, float y, float w) {
    kit_draw_fill_color(c.d, kit_color_rgb(colour, c.p.light ? 26 : 30));
    kit_draw_line_color(c.d, kit_color_rgb(colour, c.p.light ? 70 : 90));
    kit_draw_line_width(c.d, 1);
    kit_draw_rrect(c.d, kKitFillStroke, x, y, w, 22, 11);
    dialog_label_centred(c.d, label, x, y, w, 22, dialog_font(11, 0), kit_color_rgb(colour, 245));
}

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

void section_head(Ctx& c, const char* title, int count, float y) {
    text(c, title, 24, y + 3, 11.5f, 1, c.p.text);
    char n[32];
    snprintf(n, sizeof n, "共 %d 项", count);
    dialog_text_right(c.d, n, 358 + 220, y + 4, dialog_font(9.5f, 0), ink(c.p.muted));
}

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
    text(c, title, 62, y + 6, 12.5f, 1, c.p.text, has_button ? 366 : 420);
}

// A label with two or more path separators shows "…" and its last two components.
void short_label(const char* label, char* out, size_t cap) {
    if (!label[0]) {
        snprintf(out, cap, "-");
        return;
    }
    const char* seps[2] = {nullptr, nullptr};  // the last and the one before it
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
        label = "已停用";
    } else if (row.needed == 0) {
        if (row.complete) {
            label = "已就绪";
            colour = c.good;
        } else {
            label = "缺失", colour = c.warning, button_label = "下载";
        }
    } else if (row.downloading) {
        snprintf(pct, sizeof pct, "下载中 %.0f%%", c.s->progress * 100);
        label = pct, colour = c.p.accent, progress = true;
    } else if (row.present > 0) {
        label = "可更新", colour = c.p.accent, button_label = "更新";
    } else {
        label = "缺失", colour = c.warning, button_label = "下载";
    }
    int32_t id = kGuideGroupBase + n;
    GuideItemTexts texts;
    guide_item_texts(row.first, &texts);
    char title[160];
    short_label(texts.label, title, sizeof title);
    const char* glyph = strcmp(texts.category, "punct") == 0 ? "标" : strcmp(texts.category, "mt") == 0 ? "译" : "识";
    row_frame(c, y, id, button_label != nullptr, glyph, true, title);

    char detail[192], right[96], size[32];
    const char* source = c.s->public_list ? "公开模型" : "服务器";  // where the row's version comes from
    if (row.items > 0 && row.present == row.items)
        snprintf(detail, sizeof detail, "%d 个文件 · %s v%s", row.items, source, texts.version);
    else
        snprintf(detail, sizeof detail, "%s v%s · 本机 %d/%d 个文件", source, texts.version, row.present, row.items);
    text(c, detail, 62, y + 26, 9.5f, 0, c.p.muted, 346);
    format_size(row.size, size, sizeof size);
    // Before a download the public models are known by the publishers' rounded figures only.
    if (row.size_approximate) {
        char rounded[sizeof size - 8];  // room for "约 " before it
        text_copy(rounded, sizeof rounded, size);
        if (row.size == 0)
            text_copy(size, sizeof size, "大小未知");
        else
            snprintf(size, sizeof size, "约 %s", rounded);
    }
    if (row.downloading)
        format_speed(c.g->speed, guide_remaining(*c.s), right, sizeof right);
    else if (row.present > 0 && row.items > 0)
        snprintf(right, sizeof right, "%.0f%% · %s", 100.0 * row.present / row.items, size);
    else
        snprintf(right, sizeof right, "%s", size);
    dialog_text_right(c.d, right, 570, y + 26, dialog_font(9.5f, 0), ink(c.p.muted));
    pill(c, label, colour, button_label ? 432 : 486, y + 7, 84);
    if (button_label) list_button(c, id, button_label, 522, y + 6, 48, 22);
    if (progress) bar(c, 62, y + 36, 346, 4, clamp01(c.s->progress) < 0.02f ? 0.02f : clamp01(c.s->progress), 160, 230);
}

void program_row(Ctx& c, int n, float y) {
    ResourceItem* item = program_item_at(n);
    if (!item) return;
    GuideProgramState state = guide_program_state(*c.s, item);
    const char* label = "缺失";
    uint32_t colour = c.warning;
    const char* button_label = nullptr;
    char pct[32];
    switch (state) {
    case kProgramDownloading:
        snprintf(pct, sizeof pct, "下载中 %.0f%%", c.s->progress * 100);
        label = pct, colour = c.p.accent;
        break;
    case kProgramStaged: label = "待重启生效", colour = c.p.accent; break;
    case kProgramMissing: button_label = "下载"; break;
    case kProgramUpdatable: label = "可更新", colour = c.p.accent, button_label = "更新"; break;
    case kProgramReady: label = "已就绪", colour = c.good; break;
    }
    int32_t id = kGuideProgramBase + n;
    GuideItemTexts texts;
    guide_item_texts(item, &texts);
    bool app = strcmp(texts.kind, "app") == 0;
    row_frame(c, y, id, button_label != nullptr, app ? "程" : "库", false, texts.label[0] ? texts.label : texts.path);
    char detail[128], right[96], size[32];
    format_size(texts.size, size, sizeof size);
    bool installed = resource_present(item) && !resource_needs_download(item);
    if (installed) {
        snprintf(detail, sizeof detail, "服务器 v%s", texts.version);
        snprintf(right, sizeof right, "%s · %s", "已安装", size);
    } else {
        snprintf(detail, sizeof detail, "服务器 v%s · 本地未下载", texts.version);
        snprintf(right, sizeof right, "%s", size);
    }
    if (state == kProgramDownloading) format_speed(c.g->speed, guide_remaining(*c.s), right, sizeof right);
    text(c, detail, 62, y + 26, 9.5f, 0, c.p.muted, 346);
    dialog_text_right(c.d, right, 570, y + 26, dialog_font(9.5f, 0), ink(c.p.muted));
    pill(c, label, colour, button_label ? 432 : 486, y + 7, 84);
    if (button_label) list_button(c, id, button_label, 522, y + 6, 48, 22);
    if (state == kProgramDownloading)
        bar(c, 62, y + 36, 346, 4, clamp01(c.s->progress) < 0.02f ? 0.02f : clamp01(c.s->progress), 160, 230);
}

// A model the program folder holds without a manifest: nothing to download from here.
void local_row(Ctx& c, int n, float y) {
    LocalShown row = local_shown(n);
    const char* glyph = strcmp(row.category, "punct") == 0 ? "标" : strcmp(row.category, "mt") == 0 ? "译" : "识";
    row_frame(c, y, -1, false, glyph, true, row.label);
    bool complete = row.files > 0 && row.present == row.files;
    char detail[96];
    if (complete)
        snprintf(detail, sizeof detail, "%d 个文件 · 本机", row.files);
    else
        snprintf(detail, sizeof detail, "本机 %d/%d 个文件", row.present, row.files);
    text(c, detail, 62, y + 26, 9.5f, 0, c.p.muted, 346);
    pill(c, complete ? "已就绪" : "缺失", complete ? c.good : c.warning, 486, y + 7, 84);
}

void fade(Ctx& c, uint32_t colour, float top, float height) {
    static const int kAlphas[6] = {240, 200, 160, 120, 80, 40};
    float band = height / 6;
    for (int i = 0; i < 6; ++i) {
        kit_draw_fill_color(c.d, kit_color_rgb(colour, kAlphas[i]));
        kit_draw_rect(c.d, kKitFill, 6, top + band * i, 588, band + 0.6f);
    }
}

void list(Ctx& c) {
    tq_guide_t* g = c.g;
    float y = kListTop - g->scroll;
    section_head(c, "模型", c.s->groups ? c.s->groups : c.s->local_rows, y);
    y += 20;
    for (int n = 0; n < c.s->groups; ++n, y += kRowStep) model_row(c, n, y);
    if (c.s->groups == 0) {
        char line[320];
        snprintf(line, sizeof line, "未取到服务器清单（%s）。点右上角“检查更新”重试。", c.s->status);
        text(c, line, 24, y + 6, 11, 0, c.p.muted, 552);
        y += 34;
        for (int n = 0; n < c.s->local_rows; ++n, y += kRowStep) local_row(c, n, y);
    }
    if (c.s->program_rows > 0) {
        y += 10;
        section_head(c, "运行库与程序", c.s->program_rows, y);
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
    text(c, "开始使用 Tarnquil", 60, 17, 15.5f, 1, c.p.text);
    char line[256];
    uint32_t colour = c.p.muted;
    if (c.g->notice_ticks > 0) {
        snprintf(line, sizeof line, "%s", c.g->notice);
        colour = c.p.accent;
    } else if (s.checking) {
        snprintf(line, sizeof line, "%s",
                 s.public_list ? "正在比对公开模型列表与本机文件…" : "正在比对更新服务器清单与本机文件…");
    } else if (s.phase != kPhaseFailed || s.stopped) {
        snprintf(line, sizeof line, "%s",
                 !s.has_models   ? "未取到服务器清单，请检查网络后点右上角“检查更新”"
                 : s.public_list ? "已比对公开模型列表与本机文件，缺什么一目了然"
                                 : "已比对更新服务器清单与本机文件，缺什么一目了然");
    } else {
        if (strncmp(s.status, "更新服务不可用", strlen("更新服务不可用")) == 0)
            snprintf(line, sizeof line, "%s · 只显示本机内容", s.status);
        else
            snprintf(line, sizeof line, "更新服务器不可用，当前只显示本机已下载的模型");
        colour = c.warning;
    }
    text(c, line, 60, 40, 10.5f, 0, colour, 360);
    const char* top = s.checking ? "检查中…" : s.staged ? "重启更新" : "检查更新";
    button(c, kGuideTopButton, top, 426, 14, 88, 26, false, true);
    button(c, kGuideLater, "稍后", 520, 14, 58, 26, false, true);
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
        snprintf(line, sizeof line, "下载中 %.0f%%", s.progress * 100);
        pill(c, line, c.p.accent, 460, 86, 104);
        char speed[96], now[32], total[32];
        format_speed(c.g->speed, guide_remaining(s), speed, sizeof speed);
        format_size(s.bytes_now, now, sizeof now);
        format_size(s.bytes_total, total, sizeof total);
        snprintf(line, sizeof line, "%s · 已下 %s / %s", speed, now, total);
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
        text(c, "更新已下载完成，重启后生效", 24, ty, 9.5f, 0, c.p.accent, 260);
        button(c, kGuideLaterRestart, "稍后", 328, by, 92, 34, false, true);
        button(c, kGuideTopButton, "立即重启", 428, by, 150, 34, true, true);
        return;
    }
    bool something = s.complete_groups < s.groups || s.pending_programs > 0;
    if (g->notice_ticks > 0) {
        text(c, g->notice, 24, ty, 9.5f, 0, c.p.accent, 500);
    } else if (g->config && g->config->punct && !g->config->punct_skip && s.models_ready && !punct_model_present()) {
        text(c, "标点模型未下载（约 76 MB）：字幕暂不带标点，下载完自动生效", 24, ty, 9.5f, 0, c.p.accent, 500);
    } else {
        GuideSummaryTexts t;
        guide_summary_texts(s, &t);
        text(c, t.footer, 24, ty, 9.5f, 0, c.p.muted, 500);
    }
    if (something) button(c, kGuideDownloadMissing, "下载缺失文件", 22, by, 150, 34, false, true);
    button(c, kGuideStart, "开始使用", 428, by, 150, 34, s.models_ready, true);
}

void scrollbar(Ctx& c) {
    tq_guide_t* g = c.g;
    if (g->scroll_max <= 0.5f) return;
    float H = g->list_bottom - g->list_top;
    kit_draw_fill_color(c.d, kit_color_rgb(c.p.line, 150));
    kit_draw_rrect(c.d, kKitFill, 580, g->list_top, 6, H, 3);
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

void guide_draw(tq_guide_t* g, KitDraw* d) {
    GuideSnapshot s;
    guide_snapshot(&s);
    Ctx c{g, d, dialog_palette(g->config ? g->config->theme : 0), 0, 0, &s};
    c.good = c.p.light ? 0x1F8A63 : 0x8FD98F;
    c.warning = c.p.light ? 0xB8352C : 0xE57C7C;
    g->hit_count = 0;
    kit_draw_clear(d, ink(c.p.background, 255));
    kit_draw_fill_color(d, ink(c.p.panel, 255));
    kit_draw_line_color(d, ink(c.p.line, 255));
    kit_draw_line_width(d, 1);
    kit_draw_rrect(d, kKitFillStroke, 0.5f, 0.5f, 599, g->height - 1, 12);
    layout_list(g, s);
    list(c);
    header(c);
    summary(c);
    footer(c);
    scrollbar(c);
}
