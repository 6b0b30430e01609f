// What every implementation of the kit shares: the heap, the clock, the drawing settings and the
// pixel passes of layered windows.
#include <chrono>
#include <cstdlib>

#include "kit/kit_internal.h"

// Memory comes back zeroed, and a request for 0 bytes still asks for one, so a null result means
// that allocation failed.
void* kit_heap_alloc(size_t size, const char*) { return calloc(1, size ? size : 1); }

// Takes the address of the caller's pointer so that it can be nulled; a second call through the
// same variable then reaches free(nullptr), which does nothing.
void kit_heap_free(void** ptr, size_t, const char*) {
    if (!ptr) return;
    free(*ptr);
    *ptr = nullptr;
}

// The steady clock never runs backwards but has no calendar meaning, so use the difference of two
// readings.
uint64_t kit_clock_us() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

// ---- Drawing settings

void kit_draw_state_init(KitDrawState* s) {
    *s = KitDrawState{};
    s->fill = kit_color(0, 0, 0, 255);
    s->line = kit_color(0, 0, 0, 255);
    s->line_width = 1;
    s->text_color = kit_color(0, 0, 0, 255);
    s->text_width = -1;
}

void kit_draw_line_color(KitDraw* d, KitColor color) {
    if (KitDrawState* s = kit_draw_state(d)) s->line = color;
}
void kit_draw_line_width(KitDraw* d, float width) {
    if (KitDrawState* s = kit_draw_state(d)) s->line_width = width;
}
void kit_draw_line_round_caps(KitDraw* d, int round) {
    if (KitDrawState* s = kit_draw_state(d)) s->round_caps = round;
}
void kit_draw_font(KitDraw* d, const KitFont* font) {
    if (KitDrawState* s = kit_draw_state(d)) s->font = font;
}
void kit_draw_text_color(KitDraw* d, KitColor color) {
    if (KitDrawState* s = kit_draw_state(d)) s->text_color = color;
}
void kit_draw_text_width(KitDraw* d, float width) {
    if (KitDrawState* s = kit_draw_state(d)) s->text_width = width;
}
void kit_draw_text_align(KitDraw* d, KitAlign align) {
    if (KitDrawState* s = kit_draw_state(d)) s->text_align = align;
}
void kit_draw_text_fit(KitDraw* d, KitTextFit fit) {
    if (KitDrawState* s = kit_draw_state(d)) s->text_fit = fit;
}

// Centres on both axes from the measured size: a text 40 wide in a box at x = 10, w = 100 starts
// at 10 + (100 - 40) / 2 = 40.
void kit_draw_text_in_rect(KitDraw* d, const char* text, float x, float y, float w, float h) {
    KitDrawState* s = kit_draw_state(d);
    if (!s) return;
    float tw = 0, th = 0;
    kit_font_extents(s->font, text, -1, &tw, &th);
    // The text was measured unwrapped, so it is drawn that way too; a centred alignment left in
    // force would move x by half the width a second time.
    float saved_width = s->text_width;
    KitAlign saved_align = s->text_align;
    s->text_width = -1;
    s->text_align = kKitAlignLeft;
    kit_draw_text(d, text, x + (w - tw) * 0.5f, y + (h - th) * 0.5f);
    s->text_width = saved_width;
    s->text_align = saved_align;
}

// ---- Pixel passes

namespace {
int alpha_of(uint32_t px) { return (int)(px >> 24); }
}  // namespace

void kit_black_to_transparent(uint32_t* pixels, int width, int height, int stride_px) {
    for (int y = 0; y < height; ++y) {
        // The stride counts pixels, not bytes, and may exceed the width.
        uint32_t* row = pixels + (size_t)y * stride_px;
        for (int x = 0; x < width; ++x)
            if (row[x] == 0xFF000000u) row[x] = 0;
    }
}

// Finds the stretches of each row with alpha 128 or more. Alphas 0, 200, 255, 10 give one run with
// start 1 and end 3, the end being exclusive.
int kit_alpha_runs(const uint32_t* pixels, int width, int height, int stride_px, KitRun* out, int cap) {
    int count = 0;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + (size_t)y * stride_px;
        int x = 0;
        while (x < width) {
            while (x < width && alpha_of(row[x]) < 128) ++x;
            if (x >= width) break;
            int start = x;
            while (x < width && alpha_of(row[x]) >= 128) ++x;
            // Runs past `cap` are counted but not stored, so a result above `cap` tells the caller
            // how large the array has to be.
            if (count < cap) out[count] = KitRun{y, start, x};
            ++count;
        }
    }
    return count;
}
