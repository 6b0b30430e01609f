// What the kit's Win32 files share among themselves (Win32 and GDI+ types allowed here, never
// outside src/kit). Drawing goes through the GDI+ flat API into plain pixel buffers, which the
// window files copy to the screen.
#pragma once
#include <windows.h>
// After windows.h, whose types it uses.
#include <gdiplus.h>

#include <string>
#include <vector>

#include "kit/kit_internal.h"

// Starts GDI+ on the first call (from any kit function that draws or measures); true once it runs.
bool kit_gdiplus_ready();

// UTF-8 to UTF-16; invalid bytes become U+FFFD, so a damaged text still shows.
std::wstring kit_widen(const char* utf8);

struct KitFont {
    Gdiplus::GpFontFamily* family;  // null only when the system has no font at all
    Gdiplus::GpFont* font;
    // The letters the family lacks (Chinese in a Latin font) come from the fallback family's
    // font of the same size and style, moved down by `stand_in_drop` to share the baseline.
    // Null when the family is the fallback one or GDI cannot say which letters it has.
    Gdiplus::GpFont* stand_in;
    HFONT glyphs;  // the family in GDI, which tells which letters it has
    float stand_in_drop;
    unsigned serial;    // never reused, so a cached layout cannot outlive its font's identity
    float size;         // pixels
    float line_height;  // pixels from one line's top to the next
};

// A layout: the text cut into lines, as measured and as drawn.
struct KitLine {
    int start, length;  // UTF-16 units of the layout's text
    float width;        // pixels, without the spaces where the line was wrapped
    int ellipsis;       // the line is cut here and "…" follows it
};

struct KitLayout {
    std::wstring text;
    std::vector<KitLine> lines;  // an empty text is one empty line, as a text ending in a line break ends in one
    float width, height;         // the block: the widest line, and every line's height
    float line_height;
};

// The cached layout of (text, font, width, fit); valid until the next call that may evict it.
// Null without a font or a text.
const KitLayout* kit_font_layout(const KitFont* font, const char* text, float width, KitTextFit fit = kKitWrap);

// Draws s[0, n) as one line with its top-left corner at (x, y), each letter in the font that has it.
void kit_font_draw_line(Gdiplus::GpGraphics* g, const KitFont* font, const wchar_t* s, int n, float x, float y,
                        Gdiplus::GpBrush* brush);

// The graphics that measure text: the same settings as every drawing, on a 1 x 1 bitmap.
Gdiplus::GpGraphics* kit_measure_graphics();
// The string format of every measurement and every line drawn: typographic, no wrap, no clip.
Gdiplus::GpStringFormat* kit_line_format();

// How many kit_draw_clip calls can be open at once; deeper ones are ignored with their unclip.
constexpr int kKitClipDepth = 32;

struct KitDraw {
    Gdiplus::GpGraphics* graphics;
    Gdiplus::GpBitmap* bitmap;  // the GDI+ view of the target's pixels
    KitImage* target;
    Gdiplus::GpLineGradient* gradient;  // replaces the fill colour while set
    KitDrawState state;
    Gdiplus::GraphicsState clips[kKitClipDepth];  // saved before each open clip
    int clip_depth;                               // may exceed kKitClipDepth (the deeper ones are not saved)
};

// Top-down, premultiplied ARGB, one uint32_t per pixel, rows `width` pixels apart: the layout a
// DIB section, SetDIBitsToDevice and UpdateLayeredWindow take as they are.
struct KitImage {
    int width, height;
    uint32_t* pixels;
};

// A GDI+ bitmap over the image's own pixels (drawing into it changes them); null on failure.
Gdiplus::GpBitmap* kit_image_bitmap(const KitImage* image);

// Runs the black-to-transparent pass over an image; returns its pixels.
const uint32_t* kit_image_key_black(KitImage* image, int* stride_px);
