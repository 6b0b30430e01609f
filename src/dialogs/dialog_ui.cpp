/*
 * Drawing and window helpers shared by the dialogs. Callers take a palette from dialog_palette and
 * fonts from dialog_font, which keeps the fonts it makes in a table until dialog_fonts_release.
 * dialog_button draws a button and also records its rectangle in the caller's hit list, which
 * dialog_hit_at later searches for the pointer position. That list must be cleared with
 * dialog_hits_clear before a redraw, or old rectangles stay active. The font table has no lock, so
 * fonts belong to one thread.
 */
#include "dialogs/dialog_ui.h"

#include <cstdio>

#include "base/res.h"
#include "base/text_utf8.h"
#include "base/theme.h"
#include "base/ui_text.h"

namespace {

// CJK interface fonts tried, in order, when the dialog family is not installed.
constexpr const char* kStandIns[] = {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei"};
constexpr int kFontSlots = 48;

struct KeptFont {
    float size;
    int bold;
    KitFont* font;
};
// Only the first g_font_count entries are in use.
KeptFont g_fonts[kFontSlots];
int g_font_count;

const char* dialog_family() {
    static const char* family = nullptr;
    if (!family) {
        family = kDialogFamily;
        if (!kit_font_installed(family)) {
            for (const char* f : kStandIns)
                if (kit_font_installed(f)) {
                    family = f;
                    break;
                }
        }
    }
    return family;
}

}  // namespace

DialogPalette dialog_palette(int theme) {
    DialogPalette p;
    p.background = theme_color(theme, kThemeBackground);
    p.panel = theme_color(theme, kThemePanel);
    p.card = theme_color(theme, kThemeCard);
    p.text = theme_color(theme, kThemeText);
    p.muted = theme_color(theme, kThemeMuted);
    p.accent = theme_color(theme, kThemeAccent);
    p.accent_text = theme_color(theme, kThemeAccentText);
    p.line = theme_color(theme, kThemeLine);
    p.light = theme_is_light(p.background);
    return p;
}

const KitFont* dialog_font(float size, int bold) {
    // Folds every non-zero value to 1, so that bold = 2 finds the font kept for bold = 1.
    bold = bold ? 1 : 0;
    for (int i = 0; i < g_font_count; ++i)
        if (g_fonts[i].size == size && g_fonts[i].bold == bold) return g_fonts[i].font;
    KitFont* font = kit_font_create(dialog_family(), size, bold ? kKitFontBold : kKitFontRegular);
    // The dialogs use a fixed, small set of sizes; a full table only stops keeping new ones.
    if (g_font_count < kFontSlots) g_fonts[g_font_count++] = KeptFont{size, bold, font};
    return font;
}

// Pointers handed out by dialog_font are invalid after this. Resetting the count lets later calls
// fill the table afresh.
void dialog_fonts_release() {
    for (int i = 0; i < g_font_count; ++i) kit_font_destroy(&g_fonts[i].font);
    g_font_count = 0;
}

// Sets every text attribute it depends on, because the draw context keeps them from one call to
// the next. A width of 0 or less means no limit.
void dialog_text(KitDraw* d, const char* text, float x, float y, const KitFont* font, KitColor color, float width) {
    kit_draw_font(d, font);
    kit_draw_text_color(d, color);
    kit_draw_text_align(d, kKitAlignLeft);
    kit_draw_text_width(d, width > 0 ? width : -1);
    kit_draw_text_fit(d, kKitEllipsis);
    kit_draw_text(d, text, x, y);
}

// Measures the text and starts it that far left of the right edge. No width limit applies, so a
// long text grows leftwards without being cut.
void dialog_text_right(KitDraw* d, const char* text, float right, float y, const KitFont* font, KitColor color) {
    float w = 0, h = 0;
    kit_font_extents(font, text, -1, &w, &h);
    dialog_text(d, text, right - w, y, font, color, -1);
}

void dialog_label_centred(KitDraw* d, const char* text, float x, float y, float w, float h, const KitFont* font,
                          KitColor color) {
    float tw = 0, th = 0;
    kit_font_extents(font, text, -1, &tw, &th);
    if (th <= 0) th = 13;
    // Centres by the measured height, then lowers the text by 9% of it. With h = 30 and th = 16
    // the top lies 7 + 1.44 = 8.44 below y.
    float top = y + (h - th) * 0.5f + 0.09f * th;
    kit_draw_font(d, font);
    kit_draw_text_color(d, color);
    kit_draw_text_fit(d, kKitEllipsis);
    kit_draw_text_align(d, kKitAlignCenter);
    // The limit applies once the text comes within 6 of the box width: at w = 88, a text 83 wide
    // gets it and one 82 wide does not.
    kit_draw_text_width(d, tw > w - 6 ? w : -1);
    kit_draw_text(d, text, x + w * 0.5f, top);
    // Alignment persists in the draw context, so it goes back to left for code that does not set
    // it.
    kit_draw_text_align(d, kKitAlignLeft);
}

void dialog_hits_clear(DialogHits hits) { *hits.count = 0; }

// When the list is full or absent the rectangle is dropped silently: the button is still drawn but
// cannot be hit.
void dialog_hit_add(DialogHits hits, int32_t id, float x, float y, float w, float h) {
    if (!hits.items || *hits.count >= hits.cap) return;
    hits.items[(*hits.count)++] = DialogHit{id, x, y, w, h};
}

// The first accepted match in order of adding wins, so on an edge shared by two boxes the earlier
// one answers. A box that accept refuses does not block a later one beneath the same point.
// Returns -1 when nothing matches.
int dialog_hit_at(const DialogHit* items, int count, float x, float y, bool (*accept)(int id)) {
    for (int i = 0; i < count; ++i) {
        const DialogHit& h = items[i];
        if (x < h.x || x > h.x + h.w || y < h.y || y > h.y + h.h) continue;
        if (!accept || accept(h.id)) return h.id;
    }
    return -1;
}

void dialog_button(KitDraw* d, const DialogPalette& p, DialogHits hits, int32_t id, const char* label, float x, float y,
                   float w, float h, const DialogButtonLook& look) {
    // Selection takes precedence over hover, so a selected button looks the same under the
    // pointer.
    uint32_t fill = look.selected ? p.accent : look.hovered ? p.card : p.panel;
    kit_draw_fill_color(d, kit_color_rgb(fill, 255));
    kit_draw_line_color(d, kit_color_rgb(p.line, 255));
    kit_draw_line_width(d, 1);
    kit_draw_rrect(d, look.selected && !look.border ? kKitFill : kKitFillStroke, x, y, w, h, look.radius);
    uint32_t ink = look.selected ? p.accent_text : p.text;
    dialog_label_centred(d, label, x, y, w, h, dialog_font(look.label_size, look.bold), kit_color_rgb(ink, 255));
    dialog_hit_add(hits, id, x, y, w, h);
}

void dialog_notice(char* notice, size_t cap, int32_t* ticks, int32_t lasting, const char* text) {
    text_copy_whole(notice, cap, text ? text : "");
    *ticks = lasting;
}

// Returns the window hidden, so the caller can finish its setup before showing it. On null the
// view has not been attached and still belongs to the caller.
KitWindow* dialog_window_create(const char* title, KitView* view, int w, int h, int x, int y, KitCallback on_close,
                                void* ctx) {
    KitWindow* window = kit_window_create(title);
    if (!window) return nullptr;
    kit_window_set_view(window, view);
    kit_window_resize(window, w, h);
    kit_window_move(window, x, y);
    kit_window_on_close(window, on_close, ctx);
    kit_window_on_escape(window, on_close, ctx);  // Esc closes a dialog as its close request does
    // The kit's own window is the one a title search would find; dress it before it is mapped.
    KitWindow* own = kit_window_find(title);
    if (own) {
        kit_window_dialog_style(own);
        const unsigned char* icon = nullptr;
        size_t icon_size = 0;
        if (res_find("icon.png", &icon, &icon_size)) kit_window_icon(own, icon, icon_size);
    }
    kit_window_hide(window);
    return window;
}

bool dialog_centre(int w, int h, int margin, int* x, int* y) {
    KitRect area{};
    if (!kit_work_area(&area)) return false;
    // The centred position is then held to at least margin from the top-left corner. For w = 480
    // in an area 400 wide at x = 0, left is -40 and becomes 8 with a margin of 8, so the overflow
    // goes to the right.
    int left = area.x + (area.width - w) / 2, top = area.y + (area.height - h) / 2;
    *x = left > area.x + margin ? left : area.x + margin;
    *y = top > area.y + margin ? top : area.y + margin;
    return true;
}

void format_size(uint64_t bytes, char* out, size_t cap) {
    // 0x3FFFFFFF is one less than 2^30, so GB starts at exactly 2^30 bytes. Units are powers of
    // 1024: 1536 bytes read "1.5 KB".
    if (bytes > 0x3FFFFFFFull)
        snprintf(out, cap, "%.2f GB", (double)bytes / (1ull << 30));
    else if (bytes >= (1ull << 20))
        snprintf(out, cap, "%.1f MB", (double)bytes / (1ull << 20));
    else if (bytes < 1024)
        snprintf(out, cap, "%llu B", (unsigned long long)bytes);
    else
        snprintf(out, cap, "%.1f KB", (double)bytes / 1024);
}

void format_speed(float bytes_per_s, uint64_t remaining, char* out, size_t cap) {
    // Below 1 KB/s no estimate is given, which also keeps a zero speed out of the division below.
    if (bytes_per_s < 1024) {
        snprintf(out, cap, "%s", ui_text(kUiSpeedComputing));
        return;
    }
    char rate[32];
    if (bytes_per_s >= 1048576)
        snprintf(rate, sizeof rate, "%.1f MB/s", bytes_per_s / 1048576.0);
    else
        snprintf(rate, sizeof rate, "%.0f KB/s", bytes_per_s / 1024.0);
    if (remaining == 0) {
        snprintf(out, cap, "%s", rate);
        return;
    }
    double t = (double)remaining / bytes_per_s;
    long long s = (long long)t;
    // The templates must take the rate as a string and then the long long values in this order.
    // 7384 seconds become 2, 3 and 4 (hours, minutes, seconds); 75 seconds become 1 and 15.
    if (t > 3599)
        snprintf(out, cap, ui_text(kUiSpeedLeftHours), rate, s / 3600, s / 60 % 60, s % 60);
    else if (t >= 1)
        snprintf(out, cap, ui_text(kUiSpeedLeftMinutes), rate, s / 60, s % 60);
    else
        snprintf(out, cap, ui_text(kUiSpeedAlmostDone), rate);
}
