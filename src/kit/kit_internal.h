// What the kit's files share among themselves (toolkit types allowed here, never outside src/kit).
#pragma once
#include <cairo.h>
#include <pango/pangocairo.h>

#include "kit/kit.h"

struct KitFont {
    PangoFontDescription* desc;
    unsigned serial;  // never reused, so a cached layout cannot outlive its font's identity
    float size;
};

struct KitDraw {
    cairo_t* cr;
    KitImage* target;  // the image drawn into, or null on screen
    KitColor fill;
    cairo_pattern_t* gradient;  // replaces the fill colour while set
    KitColor line;
    float line_width;
    int round_caps;
    const KitFont* font;
    KitColor text_color;
    float text_width;
    KitAlign text_align;
};

struct KitImage {
    cairo_surface_t* surface;
};

// Starts and ends a drawing context over an existing cairo context (screen or image).
void kit_draw_init(KitDraw* d, cairo_t* cr);
void kit_draw_release(KitDraw* d);

// The cached Pango layout of (text, font, width); valid until the next call that may evict it.
PangoLayout* kit_font_layout(const KitFont* font, const char* text, float width, KitAlign align);

// Premultiplied pixel helpers.
inline int kit_alpha_of(uint32_t px) { return (int)(px >> 24); }
