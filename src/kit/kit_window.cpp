// Windows, views, menus, timers and the program entry over GTK 3 (first cut: no display yet).
#include <chrono>
#include <cstdlib>

#include "kit/kit_internal.h"

// Keeps a view as its size, a copied handler table and a context pointer, and renders it on
// request into an image handed to the caller. kit_view_create fills the struct, and
// kit_view_render later passes the stored context to the draw handler. Views, timers and menus
// live on the heap and are deleted through the address of the caller's handle, which is then
// cleared. The window, pointer and screen queries answer null or 0 and leave their out parameters
// untouched, so a caller must test the result before reading them.
struct KitView {
    float width, height;
    KitViewHandlers handlers;
    void* ctx;
};

// The destroy callback gets the address of the object pointer, so it can clear it. It runs even
// when create is null or returned null, so it must accept an empty object.
int kit_main(KitCreateFn create, KitDestroyFn destroy) {
    void* app = create ? create() : nullptr;
    if (destroy) destroy(&app);
    return 0;
}
void kit_quit() {}
int kit_init() { return 0; }
void kit_run_for_ms(int) {}

void* kit_heap_alloc(size_t size, const char*) { return calloc(1, size); }
// A null address is ignored and free accepts null, so a second call through the same handle does
// nothing.
void kit_heap_free(void** ptr, size_t, const char*) {
    if (!ptr) return;
    free(*ptr);
    *ptr = nullptr;
}

// A steady clock has no fixed calendar origin: only differences between two readings mean
// something, and they never run backwards.
uint64_t kit_clock_us() {
    return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

KitView* kit_view_create(float width, float height, const KitViewHandlers* handlers, void* ctx) {
    KitView* v = new KitView{width, height, {}, ctx};
    // The table is copied, so the caller's own may go away after this call.
    if (handlers) v->handlers = *handlers;
    return v;
}
void kit_view_size(KitView* view, float width, float height) {
    view->width = width;
    view->height = height;
}
void kit_view_get_size(const KitView* view, float* width, float* height) {
    *width = view->width;
    *height = view->height;
}
void kit_view_redraw(KitView*) {}
void kit_view_destroy(KitView** view) {
    delete *view;
    *view = nullptr;
}
KitImage* kit_view_render(KitView* view, int width, int height, int black_transparent) {
    KitImage* image = kit_image_create(width, height);
    KitDraw* d = kit_draw_begin(image);
    // The handler is told the size of the image, not the size stored in the view, so one view can
    // be rendered at several sizes.
    if (d && view->handlers.draw) view->handlers.draw(view->ctx, d, (float)width, (float)height);
    kit_draw_end(&d);
    if (image && black_transparent) {
        int stride = 0;
        // The conversion runs in place once drawing has ended, so it sees the finished pixels.
        uint32_t* px = const_cast<uint32_t*>(kit_image_pixels(image, &stride));
        kit_black_to_transparent(px, width, height, stride);
    }
    return image;
}

KitWindow* kit_window_create(const char*) { return nullptr; }
void kit_window_set_view(KitWindow*, KitView*) {}
KitView* kit_window_view(const KitWindow*) { return nullptr; }
void kit_window_title(KitWindow*, const char*) {}
void kit_window_show(KitWindow*) {}
void kit_window_hide(KitWindow*) {}
int kit_window_visible(const KitWindow*) { return 0; }
void kit_window_destroy(KitWindow** window) { *window = nullptr; }
void kit_window_on_close(KitWindow*, KitCallback, void*) {}
void kit_window_hotkey(KitWindow*, int, int, KitCallback, void*) {}
void kit_window_overlay_style(KitWindow*) {}
void kit_window_dialog_style(KitWindow*) {}
void kit_window_alpha(KitWindow*, int) {}
void kit_window_passthrough(KitWindow*, int) {}
void kit_window_raise(KitWindow*) {}
void kit_window_icon(KitWindow*, const unsigned char*, size_t) {}
void kit_window_min_size(KitWindow*, int, int) {}
int kit_window_rect(const KitWindow*, KitRect*) { return 0; }
int kit_window_client_size(const KitWindow*, int*, int*) { return 0; }
void kit_window_move(KitWindow*, int, int) {}
void kit_window_resize(KitWindow*, int, int) {}
void kit_window_begin_move(KitWindow*, const KitMouseEvent*) {}
void kit_window_cursor(KitWindow*, KitCursor) {}
KitWindow* kit_window_at(int, int) { return nullptr; }
KitWindow* kit_window_find(const char*) { return nullptr; }

int kit_pointer(int*, int*, int*) { return 0; }
int kit_screen_size(int*, int*) { return 0; }
int kit_work_area(KitRect*) { return 0; }

struct KitTimer {
    unsigned period;
};
KitTimer* kit_timer_start(unsigned period_ms, KitCallback, void*) { return new KitTimer{period_ms}; }
void kit_timer_period(KitTimer* timer, unsigned period_ms) { timer->period = period_ms; }
// A null timer reads as period 0, whereas kit_timer_period needs a live one.
unsigned kit_timer_get_period(const KitTimer* timer) { return timer ? timer->period : 0; }
void kit_timer_stop(KitTimer** timer) {
    delete *timer;
    *timer = nullptr;
}

struct KitMenu {
    int items;
};
KitMenu* kit_menu_create() { return new KitMenu{}; }
void kit_menu_item(KitMenu*, const char*, int, int, KitCallback, void*) {}
void kit_menu_separator(KitMenu*) {}
void kit_menu_popup(KitMenu*, KitWindow*) {}
void kit_menu_destroy(KitMenu** menu) {
    delete *menu;
    *menu = nullptr;
}
