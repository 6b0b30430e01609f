// Top-level windows over GTK 3 on X11: placement, dressing, alpha, input shape, cursors, icons,
// the window hotkey (accelerator plus a grab on the root window) and finding own windows.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <cstring>

#include "base/app_log.h"
#include "kit/kit_internal_gtk.h"

namespace {

// The key under which kit_window_create stores the KitWindow on its GTK widget. kit_window_at and
// kit_window_find walk GTK's own list of toplevels and use it to pick out the kit's windows; for
// other toplevels the lookup gives null.
constexpr const char* kWindowKey = "kit-window";

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    KitWindow* window = static_cast<KitWindow*>(data);
    // Without a callback the request is swallowed, and the window stays until kit_window_destroy.
    if (window->on_close) window->on_close(window->close_ctx);
    return TRUE;  // the handler decides; the window is never closed by GTK itself
}

// Gives null for a null window and also for a widget that is not realised yet, so callers cover
// both cases with one test.
GdkWindow* gdk_of(const KitWindow* window) {
    return window && window->widget ? gtk_widget_get_window(window->widget) : nullptr;
}

// The window's _NET_WM_WINDOW_OPACITY, which the compositor applies (GTK sets it only for some
// windows, so it is set on the X window directly).
void apply_alpha(KitWindow* window) {
    GdkWindow* gdkwin = gdk_of(window);
    // GDK takes 0.0 to 1.0, so an alpha of 128 becomes about 0.502. An alpha set before the window
    // is realised is not lost: it stays in the struct and on_map applies it.
    if (gdkwin) gdk_window_set_opacity(gdkwin, window->alpha / 255.0);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer data) {
    // openbox ignores a shape set before it manages the window: apply it again on every map.
    KitWindow* window = static_cast<KitWindow*>(data);
    kit_window_apply_shape(window);
    apply_alpha(window);
    // Zero makes kit_window_at look the frame up again through top_frame.
    window->frame = 0;  // the window manager may have framed it anew
    // Placing the frame moves the window without a configure event of its own.
    GdkWindow* gdkwin = gdk_of(window);
    // Only the position is refreshed; the size still comes from the last configure event, hence
    // the wait for a first one.
    if (gdkwin && window->configured) gdk_window_get_origin(gdkwin, &window->screen.x, &window->screen.y);
    return FALSE;
}

// The rectangle is kept from configure events, which spares the pointer polling a geometry query
// on every tick. Their position is not trusted: GDK turns a real event's position into root
// coordinates with a query of its own that now and then comes back frame-relative (0,0 seen under
// openbox, the window standing elsewhere), so the origin is asked for once per event instead.
gboolean on_configure(GtkWidget*, GdkEventConfigure* ev, gpointer data) {
    KitWindow* window = static_cast<KitWindow*>(data);
    int x = ev->x, y = ev->y;
    // The event's position remains only as the fallback when there is no GdkWindow to ask.
    if (GdkWindow* gdkwin = gdk_of(window)) gdk_window_get_origin(gdkwin, &x, &y);
    window->screen = KitRect{x, y, ev->width, ev->height};
    // From now on kit_window_rect answers from screen while the window is mapped, instead of from
    // the placement asked for.
    window->configured = 1;
    return FALSE;
}

// The ancestor of an X window that is a direct child of the root: the window manager's frame.
Window top_frame(Display* dpy, Window w) {
    // Climbs one parent per round. With root 10, frame 20 and client 30, the first round finds
    // parent 20 and moves up, the second finds parent 10, the root, and returns 20. A window that
    // was never framed returns itself.
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        // The 0 of a failed query is also the "not known" value of KitWindow::frame, so
        // kit_window_at asks again on its next call.
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

// ---- The hotkey: one binding per window, grabbed on the root window.

struct Hotkey {
    KitWindow* window;
    int keycode;
    unsigned mods;  // X modifier mask
    KitCallback fn;
    void* ctx;
};
constexpr int kMaxHotkeys = 8;
// Entries 0 to g_hotkey_count - 1 are live and packed without gaps. They move when drop_hotkeys
// closes a gap, so no pointer to an entry may be kept.
Hotkey g_hotkeys[kMaxHotkeys];
int g_hotkey_count;
// The event filter is shared by all windows and installed once; with an empty table it lets every
// event through.
int g_filter_installed;

struct KeyName {
    int key;
    unsigned keysym;
    const char* label;
};
constexpr KeyName kKeys[] = {{kKitKeyL, XK_l, "L"}};

// Null means the key is not in the table, and kit_window_hotkey then registers nothing.
const KeyName* key_of(int key) {
    for (const KeyName& k : kKeys)
        if (k.key == key) return &k;
    return nullptr;
}

unsigned x_mods(int modifiers) {
    return ((modifiers & kKitModShift) ? ShiftMask : 0) | ((modifiers & kKitModControl) ? ControlMask : 0) |
           ((modifiers & kKitModAlt) ? Mod1Mask : 0);
}

// CapsLock (Lock) and NumLock (Mod2) must not stop the hotkey: grab every combination.
constexpr unsigned kIgnoredMods[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

GdkFilterReturn hotkey_filter(GdkXEvent* xevent, GdkEvent*, gpointer) {
    XEvent* ev = static_cast<XEvent*>(xevent);
    if (ev->type != KeyPress) return GDK_FILTER_CONTINUE;
    // Apart from the two locks the modifiers must match exactly. Control with NumLock on arrives
    // as 4 | 16 = 20 and is reduced to 4, which matches a Control hotkey; Control+Shift is 5 and
    // does not.
    unsigned state = ev->xkey.state & ~(LockMask | Mod2Mask);
    for (int i = 0; i < g_hotkey_count; ++i) {
        const Hotkey& h = g_hotkeys[i];
        if ((int)ev->xkey.keycode == h.keycode && state == h.mods) {
            h.fn(h.ctx);
            // Leaving right after the callback matters: it may have destroyed a window and so
            // shifted the table under the loop. Removing the event keeps GTK from handling the
            // same press again.
            return GDK_FILTER_REMOVE;
        }
    }
    return GDK_FILTER_CONTINUE;
}

// The X error of the grab or ungrab (BadAccess when another client holds the key), 0 when none.
int grab_hotkey(const Hotkey& h, int grab) {
    GdkDisplay* display = gdk_display_get_default();
    // The grab exists only under X11; on another display there is nothing to take or release,
    // which counts as no error.
    if (!GDK_IS_X11_DISPLAY(display)) return 0;
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(dpy);
    // Without the trap, GDK's error handler would end the program on a refused grab.
    gdk_x11_display_error_trap_push(display);  // another program may hold the same grab
    // X compares the modifiers of a grab exactly, so each lock state needs its own. For Control
    // (4) the masks are 4, 6, 20 and 22, and the ungrab must name the same four.
    for (unsigned extra : kIgnoredMods) {
        if (grab)
            XGrabKey(dpy, h.keycode, h.mods | extra, root, False, GrabModeAsync, GrabModeAsync);
        else
            XUngrabKey(dpy, h.keycode, h.mods | extra, root);
    }
    // X requests are answered asynchronously; the pop waits for the server, so a refusal of any
    // grab in the loop is seen here.
    return gdk_x11_display_error_trap_pop(display);
}

gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
    // This is the closure's own copy, not an entry of g_hotkeys, so it stays valid when the table
    // is compacted.
    const Hotkey* h = static_cast<const Hotkey*>(data);
    h->fn(h->ctx);
    return TRUE;
}

void free_hotkey(gpointer data, GClosure*) { delete static_cast<Hotkey*>(data); }

// Releases the grabs of one window and closes the gaps in place. With owners 1, 2, 1, 3 the
// entries of 2 and 3 move to slots 0 and 1 and the count becomes 2. kept never passes i, so no
// entry is overwritten before it is read.
void drop_hotkeys(KitWindow* window) {
    int kept = 0;
    for (int i = 0; i < g_hotkey_count; ++i) {
        if (g_hotkeys[i].window == window)
            grab_hotkey(g_hotkeys[i], 0);
        else
            g_hotkeys[kept++] = g_hotkeys[i];
    }
    g_hotkey_count = kept;
}

}  // namespace

KitWindow* kit_window_create(const char* title) {
    // GTK widgets cannot be created without a display, so callers must be ready for null.
    if (!kit_display_ready()) return nullptr;
    KitWindow* window = new KitWindow{};
    // The struct starts zeroed, and an alpha of 0 would make the window invisible at its first
    // map.
    window->alpha = 255;
    window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_set_data(G_OBJECT(window->widget), kWindowKey, window);
    gtk_window_set_title(GTK_WINDOW(window->widget), title ? title : "");
    g_signal_connect(window->widget, "delete-event", G_CALLBACK(on_delete), window);
    g_signal_connect(window->widget, "map-event", G_CALLBACK(on_map), window);
    g_signal_connect(window->widget, "configure-event", G_CALLBACK(on_configure), window);
    gtk_widget_add_events(window->widget, GDK_STRUCTURE_MASK);
    return window;
}

void kit_window_set_view(KitWindow* window, KitView* view) {
    // The first view stays for the window's whole life and is destroyed with it; a later one is
    // ignored and remains the caller's.
    if (!window || !view || window->view) return;
    window->view = view;
    gtk_container_add(GTK_CONTAINER(window->widget), kit_view_widget(view, window));
}

KitView* kit_window_view(const KitWindow* window) { return window ? window->view : nullptr; }

void kit_window_title(KitWindow* window, const char* title) {
    if (window) gtk_window_set_title(GTK_WINDOW(window->widget), title ? title : "");
}

void kit_window_show(KitWindow* window) {
    if (!window) return;
    gtk_widget_show_all(window->widget);
    // A window that answers keys takes the focus as it shows, so that Escape reaches it at once.
    if (window->on_escape) gtk_window_present(GTK_WINDOW(window->widget));
}

void kit_window_hide(KitWindow* window) {
    if (window) gtk_widget_hide(window->widget);
}

bool kit_window_visible(const KitWindow* window) { return window && gtk_widget_get_visible(window->widget); }

// The order matters. The hotkeys go first, so that no key press can call back for a dying window.
// The widget goes before the struct, because its signal handlers hold the KitWindow as their data.
void kit_window_destroy(KitWindow** window) {
    if (!window || !*window) return;
    KitWindow* w = *window;
    drop_hotkeys(w);
    gtk_widget_destroy(w->widget);
    kit_view_destroy(&w->view);
    delete w;
    *window = nullptr;
}

void kit_window_on_close(KitWindow* window, KitCallback fn, void* ctx) {
    if (!window) return;
    window->on_close = fn;
    window->close_ctx = ctx;
}

namespace {
gboolean on_key(GtkWidget*, GdkEventKey* ev, gpointer data) {
    KitWindow* window = static_cast<KitWindow*>(data);
    // FALSE passes the other keys on to GTK, which is how the window accelerators still get
    // theirs.
    if (ev->keyval != GDK_KEY_Escape || !window->on_escape) return FALSE;
    window->on_escape(window->escape_ctx);
    return TRUE;
}
}  // namespace

void kit_window_on_escape(KitWindow* window, KitCallback fn, void* ctx) {
    if (!window) return;
    // The signal is connected only while no callback is set, so replacing one callback by another
    // does not add a second handler.
    if (!window->on_escape) g_signal_connect(window->widget, "key-press-event", G_CALLBACK(on_key), window);
    window->on_escape = fn;
    window->escape_ctx = ctx;
}

void kit_window_hotkey(KitWindow* window, int key, int modifiers, KitCallback fn, void* ctx) {
    const KeyName* name = key_of(key);
    // Such a request is dropped silently. A null fn must not enter the table, because the filter
    // and the accelerator call it without a test.
    if (!window || !fn || !name || g_hotkey_count >= kMaxHotkeys) return;
    unsigned keysym = name->keysym;
    GdkDisplay* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) return;
    Hotkey& h = g_hotkeys[g_hotkey_count++];
    // KeyPress events and grabs carry key codes, not symbols, so the symbol is translated once
    // here for the filter to compare.
    h = Hotkey{window, XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(display), keysym), x_mods(modifiers), fn, ctx};
    // The entry stays in the table when the grab is refused, and the accelerator is still added
    // below.
    int x_error = grab_hotkey(h, 1);
    if (x_error)
        app_log("[ui] 全局快捷键 %s%s%s%s 已被其他程序占用（X 错误 %d），仅在窗口有焦点时可用",
                (modifiers & kKitModControl) ? "Ctrl+" : "", (modifiers & kKitModAlt) ? "Alt+" : "",
                (modifiers & kKitModShift) ? "Shift+" : "", name->label, x_error);
    if (!g_filter_installed) {
        // A null window makes the filter see the events of all windows. The grabbed presses are
        // reported on the root window, which has no widget here to receive them.
        gdk_window_add_filter(nullptr, hotkey_filter, nullptr);
        g_filter_installed = 1;
    }
    // The window accelerator as well, for a window that has the focus.
    GtkAccelGroup* accel = gtk_accel_group_new();
    // The accelerator gets a heap copy because table entries move; free_hotkey deletes it together
    // with the closure.
    GClosure* closure = g_cclosure_new(G_CALLBACK(on_accel), new Hotkey(h), free_hotkey);
    gtk_accel_group_connect(accel, keysym, (GdkModifierType)h.mods, GTK_ACCEL_VISIBLE, closure);
    gtk_window_add_accel_group(GTK_WINDOW(window->widget), accel);
    // The window holds its own reference to the group, so the group and its closure live as long
    // as the window needs them.
    g_object_unref(accel);
}

void kit_window_overlay_style(KitWindow* window) {
    if (!window) return;
    GtkWindow* gw = GTK_WINDOW(window->widget);
    GdkScreen* screen = gtk_widget_get_screen(window->widget);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    // A visual with an alpha channel lets undrawn pixels be transparent. GTK reads the visual when
    // it realises the widget, so this styling belongs before the first show.
    if (rgba) gtk_widget_set_visual(window->widget, rgba);
    // Keeps GTK from painting the theme background over the transparent parts.
    gtk_widget_set_app_paintable(window->widget, TRUE);
    gtk_window_set_decorated(gw, FALSE);
    gtk_window_set_keep_above(gw, TRUE);
    // Showing or clicking the overlay must not take the keyboard from the program in use.
    gtk_window_set_accept_focus(gw, FALSE);
    gtk_window_set_focus_on_map(gw, FALSE);
    gtk_window_set_skip_taskbar_hint(gw, FALSE);
    // Only a layered window gets an input shape; kit_window_apply_shape returns early for the
    // others.
    window->layered = 1;
}

void kit_window_dialog_style(KitWindow* window) {
    if (!window) return;
    GtkWindow* gw = GTK_WINDOW(window->widget);
    gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_decorated(gw, FALSE);
    gtk_window_set_keep_above(gw, TRUE);
    gtk_window_set_skip_taskbar_hint(gw, TRUE);
}

void kit_window_alpha(KitWindow* window, int alpha) {
    if (!window) return;
    window->alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
    apply_alpha(window);
}

void kit_window_apply_shape(KitWindow* window) {
    GdkWindow* gdkwin = gdk_of(window);
    // Before realisation there is no window to shape; on_map calls this again later.
    if (!gdkwin || !window->layered) return;
    cairo_region_t* region;
    if (window->passthrough) {
        // An empty region means that no pixel takes input, so each click goes to whatever lies
        // below.
        region = cairo_region_create();
    } else if (!window->shape_known) {  // nothing drawn yet: the whole window takes input
        gdk_window_input_shape_combine_region(gdkwin, nullptr, 0, 0);
        return;
    } else {
        std::vector<cairo_rectangle_int_t> rects;
        rects.reserve(window->shape.size());
        // Each run becomes a rectangle one pixel high, with x1 exclusive: y 3, x0 10, x1 14 gives
        // x 10, y 3, width 4.
        for (const KitRun& r : window->shape) rects.push_back({r.x0, r.y, r.x1 - r.x0, 1});
        region = cairo_region_create_rectangles(rects.data(), (int)rects.size());
    }
    gdk_window_input_shape_combine_region(gdkwin, region, 0, 0);
    cairo_region_destroy(region);
}

void kit_window_shape_from_pixels(KitWindow* window, const uint32_t* pixels, int width, int height, int stride) {
    if (!window) return;
    // Kept between calls so that its memory is reused: the swap below hands it the old shape's
    // buffer. It is shared by all windows, so calls must not overlap.
    static std::vector<KitRun> runs;
    // The first call has no buffer and only counts the runs; the second fills a buffer of exactly
    // that size.
    int n = kit_alpha_runs(pixels, width, height, stride, nullptr, 0);
    runs.resize(n);
    kit_alpha_runs(pixels, width, height, stride, runs.data(), n);
    bool same = runs.size() == window->shape.size() &&
                (runs.empty() || memcmp(runs.data(), window->shape.data(), runs.size() * sizeof(KitRun)) == 0);
    // shape_known matters for a fully transparent first frame. Its empty list equals the initial
    // empty shape, yet it must be applied, or the whole window would go on taking input.
    if (same && window->shape_known) return;
    window->shape.swap(runs);
    window->shape_known = 1;
    // During pass-through the new shape is only stored; kit_window_passthrough applies it when the
    // mode ends.
    if (!window->passthrough) kit_window_apply_shape(window);
}

void kit_window_passthrough(KitWindow* window, int on) {
    // Flags are normalised to 0 or 1, so an on of 5 counts as no change when pass-through is
    // already set.
    if (!window || window->passthrough == (on ? 1 : 0)) return;
    window->passthrough = on ? 1 : 0;
    kit_window_apply_shape(window);
}

void kit_window_raise(KitWindow* window) {
    GdkWindow* gdkwin = gdk_of(window);
    if (!gdkwin) return;
    gtk_window_set_keep_above(GTK_WINDOW(window->widget), TRUE);
    gdk_window_raise(gdkwin);
}

void kit_window_icon(KitWindow* window, const unsigned char* png, size_t size) {
    if (!window || !png || !size) return;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    // Closing the loader completes the decoding, so the image is fetched only after both calls
    // succeed.
    if (gdk_pixbuf_loader_write(loader, png, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf and the window takes its own reference, so releasing the
        // loader below does not remove the icon.
        if (pixbuf) gtk_window_set_icon(GTK_WINDOW(window->widget), pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
}

void kit_window_min_size(KitWindow* window, int width, int height) {
    if (!window) return;
    GdkGeometry hints{};
    hints.min_width = width;
    hints.min_height = height;
    // The flag says which fields count; the zeroed rest of the hints is ignored.
    gtk_window_set_geometry_hints(GTK_WINDOW(window->widget), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

bool kit_window_rect(const KitWindow* window, KitRect* out) {
    if (!window || !out) return false;
    // Both tests are needed: configured alone would still report the last screen position of a
    // window that has since been hidden.
    if (window->configured && gtk_widget_get_mapped(window->widget)) {
        *out = window->screen;
        return out->width > 0 && out->height > 0;
    }
    // Not mapped yet: the placement asked for (GTK reports no size before realisation).
    *out = KitRect{window->x, window->y, window->width, window->height};
    // False means that no size was asked for yet. The rectangle has been written all the same.
    return window->width > 0 && window->height > 0;
}

bool kit_window_client_size(const KitWindow* window, int* width, int* height) {
    if (!window) return false;
    int w = 0, h = 0;
    GdkWindow* gdkwin = gdk_of(window);
    if (gdkwin && gtk_widget_get_mapped(window->widget)) {
        w = gdk_window_get_width(gdkwin);
        h = gdk_window_get_height(gdkwin);
    } else {
        w = window->width;
        h = window->height;
    }
    if (width) *width = w;
    if (height) *height = h;
    return w > 0 && h > 0;
}

void kit_window_move(KitWindow* window, int x, int y) {
    if (!window) return;
    // Remembered because kit_window_rect answers from it until the window is mapped and
    // configured.
    window->x = x;
    window->y = y;
    gtk_window_move(GTK_WINDOW(window->widget), x, y);
}

void kit_window_resize(KitWindow* window, int width, int height) {
    if (!window || width <= 0 || height <= 0) return;
    window->width = width;
    window->height = height;
    gtk_window_resize(GTK_WINDOW(window->widget), width, height);
}

void kit_window_begin_move(KitWindow* window, const KitMouseEvent* press) {
    if (!window || !press) return;
    // The window manager takes over the drag from the press position in root coordinates; 1 is the
    // left button.
    gtk_window_begin_move_drag(GTK_WINDOW(window->widget), 1, press->screen_x, press->screen_y,
                               gtk_get_current_event_time());
}

void kit_window_cursor(KitWindow* window, KitCursor cursor) {
    static const char* const kNames[] = {"default", "move", "nwse-resize", "nesw-resize", "ew-resize", "ns-resize"};
    // One cursor per KitCursor value, made on first use and kept for the life of the process. The
    // order of kNames must follow the enum's values.
    static GdkCursor* cache[6];
    if (!window || cursor < 0 || cursor > 5) return;
    GdkWindow* target =
        window->view && window->view->widget ? gtk_widget_get_window(window->view->widget) : gdk_of(window);
    if (!target) return;
    if (!cache[cursor]) cache[cursor] = gdk_cursor_new_from_name(gdk_window_get_display(target), kNames[cursor]);
    // Setting a cursor sends a request to the server, so an unchanged one is skipped; this is
    // cheap to call on each pointer move.
    if (gdk_window_get_cursor(target) != cache[cursor]) gdk_window_set_cursor(target, cache[cursor]);
}

KitWindow* kit_window_at(int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    Display* dpy = GDK_DISPLAY_XDISPLAY(display);
    // Only the server knows the stacking; ask it only when one of ours covers the point.
    GList* toplevels = gtk_window_list_toplevels();
    // A cheap first pass over stored rectangles: with no candidate the server is not asked at all.
    int candidates = 0;
    for (GList* l = toplevels; l; l = l->next) {
        KitWindow* kw = static_cast<KitWindow*>(g_object_get_data(G_OBJECT(l->data), kWindowKey));
        KitRect r{};
        if (kw && gtk_widget_get_mapped(kw->widget) && kit_window_rect(kw, &r) && x >= r.x && x < r.x + r.width &&
            y >= r.y && y < r.y + r.height)
            ++candidates;
    }
    Window root = DefaultRootWindow(dpy), child = 0;
    int cx = 0, cy = 0;
    KitWindow* found = nullptr;
    // Translating from root to root leaves the point as it is; the call is made for child, the
    // topmost direct child of the root at that point. It is 0 over the bare desktop.
    if (candidates && XTranslateCoordinates(dpy, root, root, x, y, &cx, &cy, &child) && child) {
        for (GList* l = toplevels; l && !found; l = l->next) {
            KitWindow* kw = static_cast<KitWindow*>(g_object_get_data(G_OBJECT(l->data), kWindowKey));
            GdkWindow* gdkwin = kw ? gdk_of(kw) : nullptr;
            if (!gdkwin || !gtk_widget_get_mapped(kw->widget)) continue;
            // The lookup costs a round trip per level, so its result is kept until on_map clears
            // it.
            if (!kw->frame) kw->frame = top_frame(dpy, GDK_WINDOW_XID(gdkwin));
            // The server names the window manager's frame, not the client window, so the frames
            // are compared. No match means that another program's window lies on top.
            if (kw->frame == child) found = kw;
        }
    }
    g_list_free(toplevels);
    return found;
}

KitWindow* kit_window_find(const char* title) {
    if (!title || !kit_display_ready()) return nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    KitWindow* found = nullptr;
    for (GList* l = toplevels; l && !found; l = l->next) {
        KitWindow* kw = static_cast<KitWindow*>(g_object_get_data(G_OBJECT(l->data), kWindowKey));
        const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
        // The title must match exactly, case included, and the first match in GTK's order wins.
        if (kw && t && strcmp(t, title) == 0) found = kw;
    }
    g_list_free(toplevels);
    return found;
}
