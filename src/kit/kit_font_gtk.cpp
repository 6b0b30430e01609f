// Fonts and text measurement over Pango. Layouts are cached by (text, font, width, alignment):
// building a layout afresh costs several times more than drawing it, and the overlay measures
// and draws the same few dozen texts on every redraw.
#include <cstring>
#include <string>

#include "kit/kit_internal_gtk.h"

namespace {

constexpr const char* kDefaultFamily = "Sans";
constexpr int kCacheSlots = 256;

struct CachedLayout {
    std::string text;
    // Identifies the font by number rather than by address, since a new font may get the address
    // of a destroyed one.
    unsigned font_serial;
    int width;  // Pango units, -1 for one line
    int align;
    int fit;
    unsigned last_use;
    PangoLayout* layout;
};

// Starts zeroed: no context, and every cache slot empty because its layout is null.
struct FontState {
    PangoContext* context;
    unsigned next_serial;
    unsigned use_clock;
    CachedLayout cache[kCacheSlots];
};

FontState& state() {
    static FontState s{};
    return s;
}

PangoContext* context() {
    FontState& s = state();
    // Created on first use and then shared by all layouts.
    if (!s.context) {
        s.context = pango_font_map_create_context(pango_cairo_font_map_get_default());
        // The same rendering on screen and offscreen: grey antialiasing, unhinted metrics.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
        pango_cairo_context_set_font_options(s.context, options);
        cairo_font_options_destroy(options);
    }
    return s.context;
}

// Every negative width becomes -1, so unwrapped requests share one cache entry. Other widths go to
// Pango units, 1024 to the pixel: 100 becomes 102400.
int to_pango_width(float width) { return width < 0 ? -1 : (int)(width * PANGO_SCALE); }

KitFont* make_font(const char* family, float size_px, int style) {
    if (size_px <= 0) size_px = 12;
    KitFont* font = new KitFont{};
    font->desc = pango_font_description_new();
    pango_font_description_set_family(font->desc, family);
    // An absolute size is in pixels; the plain size setter would take points, which depend on the
    // resolution.
    pango_font_description_set_absolute_size(font->desc, size_px * PANGO_SCALE);
    pango_font_description_set_weight(font->desc, (style & kKitFontBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    font->size = size_px;
    // Incremented before use, so serials start at 1 and no two fonts share one until the counter
    // wraps.
    font->serial = ++state().next_serial;
    return font;
}

}  // namespace

// Returns a layout the cache owns. Callers must not unreference it or keep it over later calls,
// since a miss may evict it.
PangoLayout* kit_font_layout(const KitFont* font, const char* text, float width, KitAlign align, KitTextFit fit) {
    if (!font || !text) return nullptr;
    FontState& s = state();
    int pw = to_pango_width(width);
    unsigned now = ++s.use_clock;
    CachedLayout* victim = &s.cache[0];
    for (CachedLayout& c : s.cache) {
        if (c.layout && c.font_serial == font->serial && c.width == pw && c.align == align && c.fit == fit &&
            c.text == text) {
            c.last_use = now;
            return c.layout;
        }
        // An empty slot wins over any filled one; with all filled, the least recently used goes:
        // of last uses 7, 3 and 9, the slot with 3.
        if (!c.layout || (victim->layout && c.last_use < victim->last_use)) victim = &c;
    }
    // Gives up the cache's reference before the slot is filled again.
    if (victim->layout) g_object_unref(victim->layout);
    PangoLayout* layout = pango_layout_new(context());
    pango_layout_set_font_description(layout, font->desc);
    pango_layout_set_width(layout, pw);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    // With a width and the default height of -1, Pango ellipsizes to a single line.
    if (fit == kKitEllipsis && pw > 0) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, align == kKitAlignCenter ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, text, -1);
    // Copies the text into the key, so the caller's string need not outlive the call.
    victim->text = text;
    victim->font_serial = font->serial;
    victim->width = pw;
    victim->align = align;
    victim->fit = fit;
    victim->last_use = now;
    victim->layout = layout;
    return layout;
}

KitFont* kit_font_create(const char* family, float size_px, int style) {
    return make_font(family && *family ? family : kDefaultFamily, size_px, style);
}

KitFont* kit_font_system(float size_px, int style) {
    // The desktop's interface font when a display is open, else fontconfig's "Sans".
    static char family[128];
    // The first call settles the family; later calls reuse the stored name.
    if (!family[0]) {
        GtkSettings* settings = kit_display_ready() ? gtk_settings_get_default() : nullptr;
        gchar* name = nullptr;
        if (settings) g_object_get(settings, "gtk-font-name", &name, nullptr);
        PangoFontDescription* desc = name ? pango_font_description_from_string(name) : nullptr;
        // `f` points into `desc`, so the name has to be copied before the description is freed.
        const char* f = desc ? pango_font_description_get_family(desc) : nullptr;
        g_strlcpy(family, f && *f ? f : kDefaultFamily, sizeof family);
        if (desc) pango_font_description_free(desc);
        g_free(name);
    }
    return make_font(family, size_px, style);
}

bool kit_font_installed(const char* family) {
    if (!family || !*family) return false;
    PangoFontFamily** families = nullptr;
    int n = 0;
    pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &n);
    bool found = false;
    for (int i = 0; i < n && !found; ++i)
        found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), family) == 0;
    // Only the array is freed; the families in it belong to the font map.
    g_free(families);
    return found;
}

float kit_font_size(const KitFont* font) { return font ? font->size : 0; }

void kit_font_extents(const KitFont* font, const char* text, float width, float* out_w, float* out_h) {
    kit_layout_extents(kit_font_layout(font, text ? text : "", width, kKitAlignLeft), out_w, out_h);
}

int kit_font_line_bottoms(const KitFont* font, const char* text, float width, float* bottoms, int cap) {
    if (!text || !*text) return 0;
    PangoLayout* layout = kit_font_layout(font, text, width, kKitAlignLeft);
    if (!layout) return 0;
    int n = 0;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    // The iterator starts on the first line, so that line is read before moving on.
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        if (n < cap) bottoms[n] = (float)(logical.y + logical.height) / PANGO_SCALE;
        ++n;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return n;
}

// A null layout gives 0 by 0, so the result of kit_font_layout can be passed in unchecked. The
// logical box is used, which follows the font's line height rather than the inked pixels.
void kit_layout_extents(PangoLayout* layout, float* out_w, float* out_h) {
    float w = 0, h = 0;
    if (layout) {
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        w = (float)logical.width / PANGO_SCALE;
        h = (float)logical.height / PANGO_SCALE;
    }
    if (out_w) *out_w = w;
    if (out_h) *out_h = h;
}

void kit_font_destroy(KitFont** font) {
    if (!font || !*font) return;
    // Cached layouts of this font stay until their slots are reused. They hold their own copy of
    // the description, and the serial keeps them from matching another font.
    pango_font_description_free((*font)->desc);
    delete *font;
    *font = nullptr;
}
