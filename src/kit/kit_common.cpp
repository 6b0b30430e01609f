// What every implementation of the kit shares: the heap, the clock, the screen's size and the
// pixel passes of layered windows.
#include <chrono>
#include <cstdlib>

#include "kit/kit.h"

void* kit_heap_alloc(size_t size, const char*) { return calloc(1, size ? size : 1); }

void kit_heap_free(void** ptr, size_t, const char*) {
    if (!ptr) return;
    free(*ptr);
    *ptr = nullptr;
}

uint64_t kit_clock_us() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(now).count();
}

bool kit_screen_size(int* width, int* height) {
    KitRect r{};
    if (!kit_screen_rect(&r)) return false;
    if (width) *width = r.width;
    if (height) *height = r.height;
    return true;
}

// ---- Pixel passes

namespace {
int alpha_of(uint32_t px) { return (int)(px >> 24); }
}  // namespace

void kit_black_to_transparent(uint32_t* pixels, int width, int height, int stride_px) {
    for (int y = 0; y < height; ++y) {
        uint32_t* row = pixels + (size_t)y * stride_px;
        for (int x = 0; x < width; ++x)
            if (row[x] == 0xFF000000u) row[x] = 0;
    }
}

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
            if (count < cap) out[count] = KitRun{y, start, x};
            ++count;
        }
    }
    return count;
}
