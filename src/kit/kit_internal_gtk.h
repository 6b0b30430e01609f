// What the kit's files share among themselves (toolkit types allowed here, never outside src/kit).
#pragma once
#include <cairo.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <vector>

#include "kit/kit_internal.h"

struct KitFont {
    PangoFontDescription* desc;
    unsigned serial;  // never reused, so a cached layout cannot outlive its font's identity
    float size;
};

struct KitDraw {
    cairo_t* cr;
    KitImage* target;           // the image drawn into, or null on screen
    cairo_pattern_t* gradient;  // replaces the fill colour while set
    KitDrawState state;
};

struct KitImage {
    cairo_surface_t* surface;
};

// Starts and ends a drawing context over an existing cairo context (screen or image).
void kit_draw_init(KitDraw* d, cairo_t* cr);
void kit_draw_release(KitDraw* d);

// The cached Pango layout of (text, font, width, alignment, fit); valid until the next call that
// may evict it.
PangoLayout* kit_font_layout(const KitFont* font, const char* text, float width, KitAlign align,
                             KitTextFit fit = kKitWrap);

// Logical size of a layout in pixels (0 x 0 for null).
void kit_layout_extents(PangoLayout* layout, float* out_w, float* out_h);

struct KitView {
    float width, height;
    KitViewHandlers handlers;
    void* ctx;
    GtkWidget* widget;  // the drawing area once the view is in a window
    KitWindow* owner;
    KitImage* frame;  // offscreen frame of a layered window, reused between draws
    char tooltip[256];
};

struct KitWindow {
    GtkWidget* widget;  // the GtkWindow
    KitView* view;
    KitCallback on_close;
    void* close_ctx;
    KitCallback on_escape;  // the Escape key while the window has the focus
    void* escape_ctx;
    int layered;  // opaque black becomes transparent; the input shape follows the pixels
    int passthrough;
    std::vector<KitRun> shape;  // input shape from the last draw (layered windows)
    int shape_known;            // a draw has produced `shape`
    int x, y, width, height;    // last requested placement, until the window is mapped
    int alpha;                  // window alpha 0..255, applied on every map
    KitRect screen;             // position and size from the last configure event
    int configured;             // `screen` is known
    unsigned long frame;        // X window of the window manager's frame (0: look it up)
};

// Builds the drawing area of a view that goes into `owner`.
GtkWidget* kit_view_widget(KitView* view, KitWindow* owner);
// Sets the window's input shape from its pass-through flag and last shape.
void kit_window_apply_shape(KitWindow* window);
// Keeps the input shape of a layered window in step with the pixels just drawn.
void kit_window_shape_from_pixels(KitWindow* window, const uint32_t* pixels, int width, int height, int stride);
// True once kit_init opened the display.
bool kit_display_ready();

// Runs the black-to-transparent pass over an image; returns its pixels.
const uint32_t* kit_image_key_black(KitImage* image, int* stride_px);
