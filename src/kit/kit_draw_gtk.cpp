// 2D drawing over cairo: shapes, gradients, text, images and the pixel passes of layered windows.
#include <cmath>
#include <cstring>

#include "kit/kit_internal_gtk.h"

namespace {

// The colour is packed as 0xAARRGGBB and cairo takes channels from 0 to 1: 0x80FF0000 becomes red
// 1, green 0, blue 0, alpha 128 / 255, about 0.5.
void set_source(cairo_t* cr, KitColor c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0,
                          ((c >> 24) & 255) / 255.0);
}

// Fills and/or strokes the current path with the context's colours.
void finish_path(KitDraw* d, KitDrawOp op) {
    cairo_t* cr = d->cr;
    if (op & kKitFill) {
        // A gradient takes precedence over the solid colour for as long as it is set.
        if (d->gradient)
            cairo_set_source(cr, d->gradient);
        else
            set_source(cr, d->state.fill);
        // cairo_fill uses up the path, so it has to be preserved when a stroke of the same outline
        // follows.
        if (op & kKitStroke)
            cairo_fill_preserve(cr);
        else
            cairo_fill(cr);
    }
    if (op & kKitStroke) {
        set_source(cr, d->state.line);
        cairo_set_line_width(cr, d->state.line_width);
        cairo_set_line_cap(cr, d->state.round_caps ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
        cairo_stroke(cr);
    }
}

void path_rrect(cairo_t* cr, float x, float y, float w, float h, float r) {
    // The radius is held to half the shorter side, or opposite corners would overlap: 40 by 10
    // with a radius of 8 is drawn with 5.
    if (r > w / 2) r = w / 2;
    if (r > h / 2) r = h / 2;
    if (r <= 0) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // Without a new sub-path, cairo would draw a line from any current point to the first arc. The
    // arcs run clockwise from the top right, and cairo_arc itself adds the straight sides between
    // them.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

}  // namespace

// Overwrites the whole context without releasing a gradient, so it is meant for a new or released
// one. It takes no reference of its own on `cr`.
void kit_draw_init(KitDraw* d, cairo_t* cr) {
    *d = KitDraw{};
    d->cr = cr;
    kit_draw_state_init(&d->state);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
}

KitDrawState* kit_draw_state(KitDraw* d) { return d ? &d->state : nullptr; }

// Drops only the gradient and leaves `cr` alone. Nulling the pointer allows repeated calls and
// sends finish_path back to the solid colour.
void kit_draw_release(KitDraw* d) {
    if (d->gradient) cairo_pattern_destroy(d->gradient);
    d->gradient = nullptr;
}

void kit_draw_clear(KitDraw* d, KitColor color) {
    cairo_save(d->cr);
    // SOURCE replaces the pixels, alpha included; with the default operator a transparent colour
    // would change nothing.
    cairo_set_operator(d->cr, CAIRO_OPERATOR_SOURCE);
    set_source(d->cr, color);
    cairo_paint(d->cr);
    cairo_restore(d->cr);
}

void kit_draw_fill_color(KitDraw* d, KitColor color) {
    // The old gradient has to go first, since finish_path would prefer it to the new colour.
    kit_draw_release(d);
    d->state.fill = color;
}

void kit_draw_fill_linear(KitDraw* d, const KitColor* colors, const float* stops, int count, float x0, float y0,
                          float x1, float y1) {
    kit_draw_release(d);
    // With no colours the earlier gradient is already gone, so fills use the solid colour.
    if (count <= 0) return;
    d->gradient = cairo_pattern_create_linear(x0, y0, x1, y1);
    for (int i = 0; i < count; ++i) {
        // Without given stops the colours are spread evenly: three land at 0, 0.5 and 1. A single
        // colour is put at 0, which avoids dividing by zero.
        double at = stops ? stops[i] : (count == 1 ? 0.0 : (double)i / (count - 1));
        KitColor c = colors[i];
        cairo_pattern_add_color_stop_rgba(d->gradient, at, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                                          (c & 255) / 255.0, ((c >> 24) & 255) / 255.0);
    }
}

void kit_draw_rect(KitDraw* d, KitDrawOp op, float x, float y, float w, float h) {
    cairo_rectangle(d->cr, x, y, w, h);
    finish_path(d, op);
}

void kit_draw_rrect(KitDraw* d, KitDrawOp op, float x, float y, float w, float h, float radius) {
    path_rrect(d->cr, x, y, w, h, radius);
    finish_path(d, op);
}

void kit_draw_circle(KitDraw* d, KitDrawOp op, float cx, float cy, float radius) {
    // Keeps a leftover current point from being joined to the circle by a line.
    cairo_new_sub_path(d->cr);
    cairo_arc(d->cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_close_path(d->cr);
    finish_path(d, op);
}

void kit_draw_polygon(KitDraw* d, KitDrawOp op, const float* xy, int count) {
    // `xy` holds x, y pairs, so 2 * count floats are read.
    if (count < 2) return;
    cairo_move_to(d->cr, xy[0], xy[1]);
    for (int i = 1; i < count; ++i) cairo_line_to(d->cr, xy[2 * i], xy[2 * i + 1]);
    cairo_close_path(d->cr);
    finish_path(d, op);
}

void kit_draw_line(KitDraw* d, float x0, float y0, float x1, float y1) {
    cairo_move_to(d->cr, x0, y0);
    cairo_line_to(d->cr, x1, y1);
    finish_path(d, kKitStroke);
}

// Saved and restored rather than reset, so the clip of the toolkit's own draw stays in force.
void kit_draw_clip(KitDraw* d, float x, float y, float w, float h) {
    cairo_save(d->cr);
    cairo_rectangle(d->cr, x, y, w, h);
    cairo_clip(d->cr);
}

// Needs a matching kit_draw_clip before it. cairo_restore brings back the whole saved state, so a
// shift made since that clip is undone as well.
void kit_draw_unclip(KitDraw* d) { cairo_restore(d->cr); }

void kit_draw_shift(KitDraw* d, float dx, float dy) { cairo_translate(d->cr, dx, dy); }

void kit_draw_text(KitDraw* d, const char* text, float x, float y) {
    const KitDrawState& s = d->state;
    if (!s.font || !text || !*text) return;
    // The layout belongs to the font cache and is only borrowed here, so it is not unreferenced.
    PangoLayout* layout = kit_font_layout(s.font, text, s.text_width, s.text_align, s.text_fit);
    if (!layout) return;
    if (s.text_align == kKitAlignCenter) {
        // The block's centre sits at x: a wrapped block is text_width wide, a single line its own width.
        if (s.text_width > 0) {
            // Pango centres the lines within the set width, so only the block is moved: x = 100
            // with a width of 60 starts it at 70.
            x -= s.text_width * 0.5f;
        } else {
            PangoRectangle logical;
            pango_layout_get_pixel_extents(layout, nullptr, &logical);
            x -= logical.width * 0.5f;
        }
    }
    set_source(d->cr, s.text_color);
    cairo_move_to(d->cr, x, y);
    pango_cairo_show_layout(d->cr, layout);
    // Clears the current point left by the text, so that it cannot become part of the next shape's
    // path.
    cairo_new_path(d->cr);
}

void kit_draw_text_extents(KitDraw* d, const char* text, float* out_w, float* out_h) {
    const KitDrawState& s = d->state;
    // Measures with the same settings kit_draw_text uses, so both can share one cached layout.
    kit_layout_extents(kit_font_layout(s.font, text ? text : "", s.text_width, s.text_align, s.text_fit), out_w, out_h);
}

void kit_draw_image(KitDraw* d, const KitImage* image, float x, float y) {
    if (!image) return;
    cairo_set_source_surface(d->cr, image->surface, x, y);
    cairo_paint(d->cr);
}

// ---------------------------------------------------------------------------------------------
// Images

KitImage* kit_image_create(int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // cairo reports failure through an error surface rather than null, and that surface is still
    // handed back to cairo_surface_destroy.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return new KitImage{s};
}

namespace {
// Read position within a PNG held in memory; `pos` never passes `size`.
struct PngReader {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

cairo_status_t png_read(void* closure, unsigned char* out, unsigned int length) {
    PngReader* r = static_cast<PngReader*>(closure);
    // Compares with what is left instead of adding to `pos`, which could overflow. A short read is
    // an error, not a partial copy: 16 bytes asked with 10 left fails.
    if (length > r->size - r->pos) return CAIRO_STATUS_READ_ERROR;
    memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}
}  // namespace

KitImage* kit_image_from_png(const unsigned char* data, size_t size) {
    if (!data || size == 0) return nullptr;
    // The reader can live on the stack because cairo decodes the whole stream before the call
    // returns.
    PngReader reader{data, size, 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(png_read, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return new KitImage{s};
}

int kit_image_width(const KitImage* image) { return image ? cairo_image_surface_get_width(image->surface) : 0; }
int kit_image_height(const KitImage* image) { return image ? cairo_image_surface_get_height(image->surface) : 0; }

const uint32_t* kit_image_pixels(const KitImage* image, int* stride_px) {
    if (!image) return nullptr;
    // Completes any pending cairo drawing, so that the memory read directly is up to date.
    cairo_surface_flush(image->surface);
    // cairo gives the stride in bytes; at 4 bytes a pixel, 400 bytes are 100 pixels.
    if (stride_px) *stride_px = cairo_image_surface_get_stride(image->surface) / 4;
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(image->surface));
}

bool kit_image_save_png(const KitImage* image, const char* path) {
    if (!image || !path) return false;
    return cairo_surface_write_to_png(image->surface, path) == CAIRO_STATUS_SUCCESS;
}

void kit_image_destroy(KitImage** image) {
    if (!image || !*image) return;
    cairo_surface_destroy((*image)->surface);
    delete *image;
    *image = nullptr;
}

KitDraw* kit_draw_begin(KitImage* image) {
    if (!image) return nullptr;
    KitDraw* d = new KitDraw;
    // The context made here is owned by the KitDraw until kit_draw_end destroys it.
    kit_draw_init(d, cairo_create(image->surface));
    d->target = image;
    return d;
}

void kit_draw_end(KitDraw** draw) {
    if (!draw || !*draw) return;
    kit_draw_release(*draw);
    cairo_destroy((*draw)->cr);
    // The image has to outlive the drawing, as its surface is still used here.
    if ((*draw)->target) cairo_surface_mark_dirty((*draw)->target->surface);
    delete *draw;
    *draw = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pixel passes

const uint32_t* kit_image_key_black(KitImage* image, int* stride_px) {
    int stride = 0;
    // The const is cast away because the pass rewrites the image's own pixels in place.
    uint32_t* px = const_cast<uint32_t*>(kit_image_pixels(image, &stride));
    kit_black_to_transparent(px, kit_image_width(image), kit_image_height(image), stride);
    // Tells cairo that the pixels were changed without it, so that it drops anything it cached
    // from them.
    cairo_surface_mark_dirty(image->surface);
    if (stride_px) *stride_px = stride;
    // Points into the image's surface, so it is valid only while the image exists.
    return px;
}
