// Program entry and main loop, heap, clock, timers, pointer and screen queries over GTK 3 / X11.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <signal.h>
#include <time.h>

#include <cstdlib>

#include "base/app_log.h"
#include "kit/kit_internal_gtk.h"

namespace {

bool g_display_ready;

// Where the program stands, for the handler of a lost display.
enum LoopStage { kStageStarting = 0, kStageRunning, kStageEnding };

struct LoopState {
    int quit_requested;
    LoopStage stage;
    KitDestroyFn destroy;  // the application's, with its object
    void* app;
};
LoopState g_loop;

GdkDevice* pointer_device() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    return seat ? gdk_seat_get_pointer(seat) : nullptr;
}

GdkMonitor* main_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    return monitor ? monitor : gdk_display_get_monitor(display, 0);
}

gboolean on_terminate(gpointer) {
    kit_quit();
    return G_SOURCE_CONTINUE;
}

// Xlib calls this when the connection to the X server breaks (the server ended, the session went).
// GDK's own handler ended the process there and then, without the application's destroy: settings
// unsaved, transcript unclosed. Xlib must not get control back from here (it would end the process
// itself), so the destroy runs here and the process ends after it. Xlib calls made meanwhile find
// the display dead and return at once. Reached again from within the destroy, or during the
// destroy after the loop, it returns: the exit handler below then hands control back to the caller.
int on_display_lost(Display*) {
    if (g_loop.stage == kStageEnding) return 0;
    if (g_loop.stage == kStageStarting) _exit(1);  // nothing to save yet; the loop would spin
    g_loop.stage = kStageEnding;
    app_log("[ui] 与 X 显示服务器的连接断开，程序照常收尾后退出");
    g_loop.destroy(&g_loop.app);
    exit(0);
}

void on_display_exit(Display*, void*) {}

}  // namespace

bool kit_display_ready() { return g_display_ready; }

bool kit_init() {
    if (g_display_ready) return true;
    // The overlay needs X11 facilities (input shapes, root grabs): also under XWayland.
    setenv("GDK_BACKEND", "x11", 1);
    // Everything is drawn with cairo. Left on, GDK sets up GLX when the display opens and the
    // driver stack stays loaded: about 55 MB resident with Mesa's software renderer.
    setenv("GDK_GL", "disable", 0);
    g_display_ready = gtk_init_check(nullptr, nullptr);
    if (g_display_ready) {
        XSetIOErrorHandler(on_display_lost);
        XSetIOErrorExitHandler(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), on_display_exit, nullptr);
    }
    return g_display_ready;
}

int kit_main(KitCreateFn create, KitDestroyFn destroy) {
    if (!kit_init()) return 1;
    // A session logout or `kill` ends the program like its quit action: destroy still runs.
    g_unix_signal_add(SIGTERM, on_terminate, nullptr);
    g_unix_signal_add(SIGINT, on_terminate, nullptr);
    g_loop.app = create ? create() : nullptr;
    g_loop.destroy = destroy;
    if (g_loop.app && destroy) g_loop.stage = kStageRunning;
    if (g_loop.app && !g_loop.quit_requested) gtk_main();
    g_loop.stage = kStageEnding;
    if (destroy) destroy(&g_loop.app);
    return 0;
}

void kit_quit() {
    g_loop.quit_requested = 1;
    if (gtk_main_level() > 0) gtk_main_quit();
}

void kit_run_for_ms(int ms) {
    uint64_t end = kit_clock_us() + (uint64_t)(ms > 0 ? ms : 0) * 1000;
    do {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (kit_clock_us() >= end) break;
        g_usleep(2000);
    } while (kit_clock_us() < end);
}

// ---- Timers: g_timeout_add, re-armed when the period changes.

struct KitTimer {
    unsigned period;
    guint source;
    KitCallback fn;
    void* ctx;
    int firing;  // inside fn: changes are applied when it returns
    int rearm;
    int stopped;
};

namespace {

gboolean on_timeout(gpointer data) {
    KitTimer* t = static_cast<KitTimer*>(data);
    t->firing = 1;
    t->fn(t->ctx);
    t->firing = 0;
    if (t->stopped) {
        delete t;
        return G_SOURCE_REMOVE;
    }
    if (t->rearm) {
        t->rearm = 0;
        t->source = g_timeout_add(t->period, on_timeout, t);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

KitTimer* kit_timer_start(unsigned period_ms, KitCallback fn, void* ctx) {
    if (!fn || period_ms == 0) return nullptr;
    KitTimer* t = new KitTimer{period_ms, 0, fn, ctx, 0, 0, 0};
    t->source = g_timeout_add(period_ms, on_timeout, t);
    return t;
}

void kit_timer_period(KitTimer* timer, unsigned period_ms) {
    if (!timer || period_ms == 0 || period_ms == timer->period) return;
    timer->period = period_ms;
    if (timer->firing) {
        timer->rearm = 1;
        return;
    }
    g_source_remove(timer->source);
    timer->source = g_timeout_add(period_ms, on_timeout, timer);
}

unsigned kit_timer_get_period(const KitTimer* timer) { return timer ? timer->period : 0; }

void kit_timer_stop(KitTimer** timer) {
    if (!timer || !*timer) return;
    KitTimer* t = *timer;
    *timer = nullptr;
    if (t->firing) {  // freed by on_timeout once the callback returns
        t->stopped = 1;
        return;
    }
    g_source_remove(t->source);
    delete t;
}

// ---- Pointer and screen

bool kit_pointer(int* x, int* y, int* left_down) {
    // One timer firing reads the pointer more than once (polling, then the tick): readings
    // within 2 ms share one server round trip.
    static struct {
        uint64_t at_us;
        int x, y, down;
    } last = {0, 0, 0, 0};
    uint64_t now = kit_clock_us();
    if (last.at_us == 0 || now - last.at_us > 2000) {
        GdkDevice* device = pointer_device();
        if (!device) return false;
        GdkModifierType mask = (GdkModifierType)0;
        // The root window's pointer query also reports a press that went to another program.
        gdk_window_get_device_position(gdk_get_default_root_window(), device, &last.x, &last.y, &mask);
        last.down = (mask & GDK_BUTTON1_MASK) ? 1 : 0;
        last.at_us = now;
    }
    if (x) *x = last.x;
    if (y) *y = last.y;
    if (left_down) *left_down = last.down;
    return true;
}

namespace {

// The primary monitor's whole area or its work area.
bool monitor_rect(KitRect* out, void (*query)(GdkMonitor*, GdkRectangle*)) {
    GdkMonitor* monitor = g_display_ready ? main_monitor() : nullptr;
    if (!monitor || !out) return false;
    GdkRectangle r;
    query(monitor, &r);
    *out = KitRect{r.x, r.y, r.width, r.height};
    return r.width > 0 && r.height > 0;
}

}  // namespace

bool kit_screen_rect(KitRect* out) { return monitor_rect(out, gdk_monitor_get_geometry); }

bool kit_work_area(KitRect* out) {
    // On X11 every reading is a round trip for the root window's _NET_WORKAREA, and dialogs read
    // it every tick: a reading serves for a second (panels rarely come and go faster).
    static struct {
        uint64_t at_us;
        bool ok;
        KitRect area;
    } last = {0, false, {}};
    uint64_t now = kit_clock_us();
    if (last.at_us == 0 || now - last.at_us > 1000000) {
        last.ok = monitor_rect(&last.area, gdk_monitor_get_workarea);
        last.at_us = last.ok ? now : 0;
    }
    if (out && last.ok) *out = last.area;
    return last.ok;
}

int kit_monitor_areas(KitRect* out, int cap) {
    GdkDisplay* display = g_display_ready ? gdk_display_get_default() : nullptr;
    int n = display ? gdk_display_get_n_monitors(display) : 0;
    for (int i = 0; i < n && i < cap; ++i) {
        GdkRectangle r;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &r);
        out[i] = KitRect{r.x, r.y, r.width, r.height};
    }
    return n;
}
