// Drawing of the overlay view: background panel, subtitle history from the bottom up, the hint
// of an empty overlay, the control bar with its glyph buttons and the level meter. Every pixel
// left opaque black becomes transparent on screen.
#include <cmath>
#include <numbers>

#include "base/theme.h"
#include "base/ui_text.h"
#include "overlay/overlay.h"
#include "overlay/overlay_geometry.h"

namespace {
constexpr float kTextLeft = 33;
constexpr float kTextMargin = 53;  // view width minus text width
constexpr float kTextBottom = 18;  // view height minus text area bottom
constexpr float kTextTop = 46;     // a block starting above this is not drawn
constexpr float kBlockGap = 14;
constexpr float kTransGap = 6;
constexpr float kMeasureExtra = 56;
constexpr float kButtonCy = 24;
constexpr float kNoticeBottom = 17;  // view height minus the notice's top
constexpr float kNoticeRight = 150;  // the level meter's room
constexpr KitColor kBlack = kit_color(0, 0, 0, 255);

struct Rgb {
    int r, g, b;
};

// Splits a 0xRRGGBB value: 0x336699 gives 51, 102, 153.
Rgb rgb_of(uint32_t c) { return {(int)(c >> 16) & 255, (int)(c >> 8) & 255, (int)c & 255}; }

// Weighted brightness in 0..1; callers compare it with 0.5 to decide whether to shade toward white
// or toward black.
float lum_of(uint32_t c) {
    Rgb x = rgb_of(c);
    return (0.299f * x.r + 0.587f * x.g + 0.114f * x.b) / 255.0f;
}

// Each channel moved `k` of the way toward t, truncated.
uint32_t toward(uint32_t c, int t, float k) {
    Rgb x = rgb_of(c);
    // The signed difference lets one formula lighten and darken: 32 toward 255 by 0.1 gives 54.3,
    // stored as 54, and 200 toward 0 gives 180.
    auto ch = [&](int v) { return (uint32_t)(int)(v + (t - v) * k); };
    return ch(x.r) << 16 | ch(x.g) << 8 | ch(x.b);
}

// The panel's top colour: two truncated steps, ending about 6.5 % of the way toward t.
uint32_t panel_top(uint32_t c, int t) {
    // The second step goes 35 % of the way back to the start: for channel 32 and t = 255, m is 54,
    // then 54 - 22 * 0.35 = 46.3, stored as 46.
    uint32_t m = toward(c, t, 0.1f);
    Rgb x = rgb_of(c), y = rgb_of(m);
    auto ch = [](int cv, int mv) { return (uint32_t)(int)(mv + (cv - mv) * 0.35f); };
    return ch(x.r, y.r) << 16 | ch(x.g, y.g) << 8 | ch(x.b, y.b);
}

void draw_panel(KitDraw* d, const Overlay* app, int theme) {
    uint32_t bg = theme_color(theme, kThemeBackground);
    // A dark background is shaded toward white, a light one toward black, so the gradient shows in
    // either kind of theme.
    int t = lum_of(bg) < 0.5f ? 255 : 0;
    KitColor colors[2] = {kit_color_rgb(panel_top(bg, t), 255), kit_color_rgb(toward(bg, t, 0.06f), 255)};
    kit_draw_fill_linear(d, colors, nullptr, 2, 0, 0, 0, app->view_h);
    kit_draw_line_color(d, kit_color_rgb(theme_color(theme, kThemeLine), 255));
    kit_draw_line_width(d, 1);
    // The half-pixel inset centres the 1-px border on whole pixels and keeps it inside the view.
    kit_draw_rrect(d, kKitFillStroke, 0.5f, 0.5f, app->view_w - 1, app->view_h - 1, 12);
}

// Height of a line's block: its text (in the translation font when it has no translation), then
// the translation 6 px below it.
void measure_block(const Overlay* app, const HistoryLine* line, float width, LineLayout* l) {
    float w;
    kit_font_extents(line->translation[0] ? app->font_orig : app->font_trans, line->text, width, &w, &l->text_h);
    l->trans_h = 0;
    if (line->translation[0]) kit_font_extents(app->font_trans, line->translation, width, &w, &l->trans_h);
    l->block_h = l->text_h + (l->trans_h > 0 ? l->trans_h + kTransGap : 0);
}

void measure_history(Overlay* app) {
    float width = app->view_w - kTextMargin;
    if (width < 80) width = 80;
    // Scrolled back, the lines below the text area count too.
    float limit = app->view_h + kMeasureExtra + app->scroll_offset, total = 0;
    int n = 0;
    for (uint32_t i = 0; n < kLayoutLines && i < app->history_count; ++i) {
        const HistoryLine* line = pipeline_history_at(app, app->history_count - 1 - i);
        LineLayout* l = &app->layout[n++];
        l->text = line->text;
        l->translation = line->translation;
        l->is_final = line->is_final;
        measure_block(app, line, width, l);
        total += l->block_h + (n > 1 ? kBlockGap : 0);
        if (total > limit) break;
    }
    app->layout_count = n;
}

// The part of a block that is drawn: the text drawn at `text_y` shows from `text_from` to
// `text_to` (view y), its translation at `trans_y` from `trans_from` to `trans_to`; both ranges
// start and end on line boundaries. `top` is the visible part's top.
struct BlockCut {
    float text_y, text_from, text_to;
    float trans_y, trans_from, trans_to;
    float top;
};

constexpr int kLinesMax = 64;

// Lines of a text wrapped at the overlay's text width: the bottom of each from the text's top.
struct Rows {
    float bottom[kLinesMax];
    int count;
    float top(int i) const { return i > 0 ? bottom[i - 1] : 0; }
    float height() const { return count ? bottom[count - 1] : 0; }
};

void rows_of(const Overlay* app, const KitFont* font, const char* text, Rows* r) {
    int n = kit_font_line_bottoms(font, text, app->view_w - kTextMargin, r->bottom, kLinesMax);
    r->count = n < kLinesMax ? n : kLinesMax;
}

// Where a block whose bottom lies at `bottom` goes when only the space down from the text area's
// top is left: whole when it fits; else its last whole lines that fit, the translation kept entire
// while any line of the source text fits above it. A block taller than the whole text area keeps
// at least the source's last line: that line at the top and as many of the translation's first
// lines as fit under it. False when no line fits at all.
bool cut_block(const Overlay* app, const LineLayout* l, float bottom, BlockCut* c) {
    float avail = bottom - kTextTop;
    int has_trans = l->trans_h > 0;
    float below = has_trans ? l->trans_h + kTransGap : 0;  // the whole translation under the text
    c->text_y = bottom - below - l->text_h;
    c->text_to = bottom - below;
    c->trans_y = c->trans_from = c->text_to + kTransGap;
    c->trans_to = has_trans ? bottom : c->trans_from;
    if (l->block_h <= avail) {
        c->top = c->text_from = c->text_y;
        return true;
    }
    Rows text, trans;
    rows_of(app, has_trans ? app->font_orig : app->font_trans, l->text, &text);
    if (text.count == 0) return false;
    c->text_y = c->text_to - text.height();
    for (int i = 0; i < text.count; ++i) {
        if (text.height() - text.top(i) + below <= avail) {
            c->top = c->text_from = c->text_y + text.top(i);
            return true;
        }
    }
    if (!has_trans) return false;
    rows_of(app, app->font_trans, l->translation, &trans);
    bool over_tall = l->block_h > app->view_h - kTextBottom - kTextTop;
    c->text_from = c->text_to;  // from here on the source text shows at most its last line
    if (!over_tall) {
        c->trans_y = bottom - trans.height();
        for (int j = 0; j < trans.count; ++j) {
            if (trans.height() - trans.top(j) <= avail) {
                c->top = c->trans_from = c->trans_y + trans.top(j);
                return true;
            }
        }
        return false;
    }
    float last_h = text.height() - text.top(text.count - 1);
    if (last_h > avail) return false;
    c->top = c->text_from = kTextTop;
    c->text_to = kTextTop + last_h;
    c->text_y = c->text_to - text.height();
    c->trans_y = c->trans_from = c->trans_to = c->text_to + kTransGap;
    for (int j = 0; j < trans.count && c->trans_y + trans.bottom[j] <= bottom; ++j)
        c->trans_to = c->trans_y + trans.bottom[j];
    return true;
}

// Draws `text` at y, showing only the rows from..to (nothing when the range is empty).
void draw_rows(KitDraw* d, const Overlay* app, const char* text, float y, float from, float to, uint32_t rgb,
               int alpha) {
    if (to <= from) return;
    kit_draw_clip(d, 0, from, app->view_w, to - from);
    draw_text_outlined(d, app, text, kTextLeft, y, rgb, alpha);
    kit_draw_unclip(d);
}

void draw_lines(KitDraw* d, const Overlay* app, int theme) {
    const AppConfig& cfg = app->config;
    float bottom = app->view_h - kTextBottom + app->slide_offset + app->scroll_offset;
    kit_draw_text_width(d, app->view_w - kTextMargin);
    kit_draw_text_align(d, kKitAlignLeft);
    for (int k = 0; k < app->layout_count && bottom > kTextTop; ++k) {
        const LineLayout* l = &app->layout[k];
        BlockCut c;
        int newest = k == 0;
        // A block that does not fit whole shows the whole lines that do, never a line cut
        // through; the blocks older than it are then above the text area.
        bool fits = bottom - l->block_h >= kTextTop;
        if (bottom - l->block_h <= app->view_h - kTextBottom && cut_block(app, l, bottom, &c)) {
            if (newest && cfg.opacity > 0) {
                kit_draw_fill_color(d, kit_color_rgb(theme_color(theme, kThemeAccent), l->is_final ? 255 : 110));
                kit_draw_rrect(d, kKitFill, 20, c.top, l->is_final ? 3 : 2, bottom - c.top, 2);
            }
            // The alpha of the latest words: full once final, dimmer while still recognised.
            int live_alpha = !newest ? 130 : l->is_final ? 255 : 158;
            int has_trans = l->trans_h > 0;
            kit_draw_font(d, has_trans ? app->font_orig : app->font_trans);
            int text_alpha = has_trans ? (newest ? 255 : 120) : live_alpha;
            if (fits)
                draw_text_outlined(d, app, l->text, kTextLeft, c.text_y, cfg.orig_color, text_alpha);
            else
                draw_rows(d, app, l->text, c.text_y, c.text_from, c.text_to, cfg.orig_color, text_alpha);
            if (has_trans) {
                kit_draw_font(d, app->font_trans);
                if (fits)
                    draw_text_outlined(d, app, l->translation, kTextLeft, c.trans_y, cfg.trans_color, live_alpha);
                else
                    draw_rows(d, app, l->translation, c.trans_y, c.trans_from, c.trans_to, cfg.trans_color, live_alpha);
            }
        }
        if (!fits) break;
        bottom -= l->block_h + kBlockGap;
    }
}

void draw_hint(KitDraw* d, const Overlay* app, int theme) {
    kit_draw_font(d, app->font_hint);
    kit_draw_text_color(d, kit_color_rgb(theme_color(theme, kThemeMuted), 255));
    draw_text_centred(d, app->hint, (app->view_w - kTextMargin) * 0.5f + kTextLeft,
                      (app->view_h - kTextBottom + kTextTop) * 0.5f);
}

// Bottom left, clear of the level meter, in the accent colour: it stays while the fault lasts.
void draw_notice(KitDraw* d, const Overlay* app, int theme) {
    kit_draw_font(d, app->font_hint);
    kit_draw_text_width(d, app->view_w - kTextLeft - kNoticeRight);
    kit_draw_text_align(d, kKitAlignLeft);
    kit_draw_text_fit(d, kKitEllipsis);
    draw_text_outlined(d, app, app->notice, kTextLeft, app->view_h - kNoticeBottom, theme_color(theme, kThemeAccent),
                       255);
    kit_draw_text_fit(d, kKitWrap);
}

// Each segment is x1, y1, x2, y2, with x relative to the button's centre and y in view pixels, so
// moving the bar vertically means editing the tables too. n must match the table's length.
void glyph_lines(KitDraw* d, float cx, const float (*seg)[4], int n) {
    for (int i = 0; i < n; ++i) kit_draw_line(d, cx + seg[i][0], seg[i][1], cx + seg[i][2], seg[i][3]);
}

void draw_glyph(KitDraw* d, const Overlay* app, int k, float cx) {
    switch (k) {
    case 0: {  // pass-through: a funnel over a stem
        float quad[8] = {cx - 4.6f, 16.8f, cx + 4.6f, 16.8f, cx + 2.4f, 22, cx - 2.4f, 22};
        kit_draw_polygon(d, app->interactive ? kKitFillStroke : kKitStroke, quad, 4);
        static const float seg[][4] = {{-3.6f, 22, 3.6f, 22}, {0, 22, 0, 30.8f}};
        glyph_lines(d, cx, seg, 2);
        break;
    }
    case 1:  // move: six dots
        for (int row = 0; row < 2; ++row)
            for (int col = -1; col <= 1; ++col) kit_draw_circle(d, kKitFill, cx + 3.5f * col, row ? 26.5f : 21.5f, 1);
        break;
    case 2: {  // audio source: a microphone
        kit_draw_rrect(d, kKitStroke, cx - 2, 16.2f, 4, 8.8f, 2);
        static const float seg[][4] = {{-4.3f, 19, -4.3f, 24.8f},
                                       {4.3f, 19, 4.3f, 24.8f},
                                       {-4.3f, 24.8f, 4.3f, 24.8f},
                                       {0, 24.8f, 0, 28.6f},
                                       {-3, 29, 3, 29}};
        glyph_lines(d, cx, seg, 5);
        break;
    }
    case 3:
    case 6:
        kit_draw_font(d, app->font_icon);
        draw_text_centred(d, k == 3 ? ui_text(kUiGlyphTranslate) : "A", cx, kButtonCy);
        break;
    case 4: {  // resources: a download arrow into a tray
        static const float seg[][4] = {{0, 17.2f, 0, 25},      {-3.1f, 22.3f, 0, 25.3f}, {3.1f, 22.3f, 0, 25.3f},
                                       {-5, 27.2f, -5, 29.8f}, {5, 27.2f, 5, 29.8f},     {-5, 29.8f, 5, 29.8f}};
        glyph_lines(d, cx, seg, 6);
        break;
    }
    case 5: {  // settings: a cog
        float pts[64];
        const float radius[4] = {4.2f, 6.3f, 6.3f, 4.2f};
        const float offset[4] = {-3 * std::numbers::pi_v<float> / 40, -3 * std::numbers::pi_v<float> / 80,
                                 3 * std::numbers::pi_v<float> / 80, 3 * std::numbers::pi_v<float> / 40};
        for (int i = 0; i < 8; ++i) {
            float a = i * std::numbers::pi_v<float> / 4;
            for (int j = 0; j < 4; ++j) {
                pts[(i * 4 + j) * 2] = cx + radius[j] * cosf(a + offset[j]);
                pts[(i * 4 + j) * 2 + 1] = kButtonCy + radius[j] * sinf(a + offset[j]);
            }
        }
        kit_draw_polygon(d, kKitStroke, pts, 32);
        kit_draw_circle(d, kKitStroke, cx, kButtonCy, 1.9f);
        break;
    }
    case 7: {  // quit: a cross
        static const float seg[][4] = {{-4, 20, 4, 28}, {4, 20, -4, 28}};
        glyph_lines(d, cx, seg, 2);
        break;
    }
    }
}

KitColor glyph_color(const Overlay* app, int k, int theme) {
    uint32_t text = theme_color(theme, kThemeText), accent = theme_color(theme, kThemeAccent);
    int passthrough = !app->interactive;
    if (k == 0 && passthrough) return kit_color_rgb(accent, 255);
    if (k == 1 && passthrough) return kit_color_rgb(text, 90);
    if (k == 2 && (app->sources.mic_open || app->sources.mode == kSourceApp)) return kit_color_rgb(accent, 255);
    if (k == 3 && app->config.translate) return kit_color_rgb(accent, 255);
    return kit_color_rgb(text, 255);
}

void draw_bar(KitDraw* d, const Overlay* app, int theme) {
    uint32_t panel = theme_color(theme, kThemePanel);
    int dark = lum_of(panel) < 0.5f;
    float bx = (app->view_w - kBarWidth) * 0.5f;
    KitColor colors[2] = {kit_color_rgb(toward(panel, dark ? 255 : 0, 0.12f), 255), kit_color_rgb(panel, 255)};
    kit_draw_fill_linear(d, colors, nullptr, 2, 0, kBarTop, 0, kBarTop + kBarHeight);
    // The fade scales only this border, from 0 to alpha 24; the bar's fill stays opaque.
    kit_draw_line_color(d, kit_color_rgb(theme_color(theme, kThemeLine), (int)(app->bar_fade * 24)));
    kit_draw_line_width(d, 1);
    kit_draw_rrect(d, kKitFillStroke, bx, kBarTop, kBarWidth, kBarHeight, 8);
    // A faint highlight just under the top border; on a light panel its alpha is 0, so it does not
    // show.
    kit_draw_line_color(d, kit_color(255, 255, 255, dark ? 26 : 0));
    kit_draw_line(d, bx + 12, 9, bx + 208, 9);
    kit_draw_line_width(d, 1.5f);
    kit_draw_line_round_caps(d, 1);
    for (int k = 0; k < kBarButtons; ++k) {
        // Must match the button positions in bar_hit_test. Button 3 starts at bx + 84, and its
        // glyph is centred 12 px further on, half of kButtonSize.
        float left = bx + 6 + kButtonStep * k;
        if (k == app->hover_button) {
            kit_draw_fill_color(d, kit_color_rgb(theme_color(theme, kThemeAccent), 34));
            kit_draw_rrect(d, kKitFill, left, kButtonTop, kButtonSize, kButtonSize, 6);
        }
        KitColor c = glyph_color(app, k, theme);
        // Glyphs mix strokes, fills and text, so all three colours are set; this also replaces the
        // hover fill.
        kit_draw_line_color(d, c);
        kit_draw_fill_color(d, c);
        kit_draw_text_color(d, c);
        draw_glyph(d, app, k, left + 12);
    }
    kit_draw_line_round_caps(d, 0);
}

void draw_meter(KitDraw* d, const Overlay* app, int theme) {
    uint32_t accent = theme_color(theme, kThemeAccent);
    for (int i = 0; i < kLevelBars; ++i) {
        float v = app->level_history[i];
        // The minimum keeps a silent bar visible: level 0 gives height 1.5 and alpha 40, level 0.5
        // gives height 11 and alpha 130. Bars grow upward from 8 px above the bottom.
        float h = v * 22 > 1.5f ? v * 22 : 1.5f;
        kit_draw_fill_color(d, kit_color_rgb(accent, (int)(v * 180 + 40)));
        kit_draw_rrect(d, kKitFill, app->view_w - 140 + 5 * i, app->view_h - 8 - h, 3, h, 1.5f);
    }
}
}  // namespace

void draw_text_outlined(KitDraw* d, const Overlay* app, const char* text, float x, float y, uint32_t rgb, int alpha) {
    if (app->config.opacity <= 30 && text && text[0]) {
        // Without a panel the text needs a dark rim to stay readable over anything.
        static const float off[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        // The rim fades with dim text so it does not outweigh it: alpha 130 gives 130 * 235 / 150
        // = 203, and from 150 up it is 235.
        kit_draw_text_color(d, kit_color(0, 0, 0, alpha > 150 ? 235 : alpha * 235 / 150));
        for (const auto& o : off) kit_draw_text(d, text, x + o[0], y + o[1]);
    }
    kit_draw_text_color(d, kit_color_rgb(rgb, alpha));
    kit_draw_text(d, text, x, y);
}

// Leaves the text width and alignment changed, so code that draws left-aligned lines afterwards
// must set both again, as draw_lines does. The font must be chosen before the call, since the
// height is measured with it.
void draw_text_centred(KitDraw* d, const char* text, float cx, float cy) {
    kit_draw_text_width(d, -1);
    kit_draw_text_align(d, kKitAlignCenter);
    float w, h;
    kit_draw_text_extents(d, text, &w, &h);
    if (h <= 0) h = 13;
    // The extra 9 % moves the text slightly below true centre: a height of 13 starts at cy - 5.33.
    kit_draw_text(d, text, cx, cy - h * 0.5f + h * 0.09f);
}

int overlay_scroll_stops(Overlay* app, float* stops, int cap) {
    float width = app->view_w - kTextMargin;
    if (width < 80) width = 80;
    int n = 0;
    float at = 0;
    for (uint32_t i = 0; n < cap && i < app->history_count; ++i) {
        stops[n++] = at;
        LineLayout l;
        measure_block(app, pipeline_history_at(app, app->history_count - 1 - i), width, &l);
        at += l.block_h + kBlockGap;
    }
    return n;
}

void overlay_draw(Overlay* app, KitDraw* d) {
    int theme = app->config.theme;  // theme_color maps a value outside 0..7 to theme 0
    kit_draw_clear(d, kBlack);
    if (app->config.opacity > 0) draw_panel(d, app, theme);
    measure_history(app);
    draw_lines(d, app, theme);
    if (app->layout_count == 0) draw_hint(d, app, theme);
    if (app->notice) draw_notice(d, app, theme);
    if (app->cursor_inside && app->bar_fade > 0.01f) draw_bar(d, app, theme);
    draw_meter(d, app, theme);
}
