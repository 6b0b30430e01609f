// Custom views: a record of handlers that draws offscreen on its own and, once put into a window,
// a GTK drawing area that forwards draw, mouse, crossing and wheel events to the handlers.
#include "kit/kit_internal_gtk.h"

namespace {

// A layered window's frame: drawn offscreen, black made transparent, then copied as it is.
void draw_layered(KitView* view, cairo_t* cr, int width, int height) {
    // The frame is kept between draws and replaced only when the size changes. A failed creation
    // leaves it null, so the next draw tries again.
    if (!view->frame || kit_image_width(view->frame) != width || kit_image_height(view->frame) != height) {
        kit_image_destroy(&view->frame);
        view->frame = kit_image_create(width, height);
        if (!view->frame) return;
    }
    KitDraw* d = kit_draw_begin(view->frame);
    // The kept frame still holds the previous picture, so it is wiped before the handler draws.
    kit_draw_clear(d, 0);
    if (view->handlers.draw) view->handlers.draw(view->ctx, d, (float)width, (float)height);
    kit_draw_end(&d);
    int stride = 0;
    // Runs after kit_draw_end, when the handler's drawing is complete. The returned pixels also
    // feed the window shape below, so picture and shape come from the same frame.
    const uint32_t* px = kit_image_key_black(view->frame, &stride);
    // SOURCE replaces the target's pixels, alpha included. The default OVER would leave the old
    // picture visible wherever the new frame is transparent.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, view->frame->surface, 0, 0);
    cairo_paint(cr);
    kit_window_shape_from_pixels(view->owner, px, width, height, stride);
}

// A layered window goes through the offscreen frame; other views draw straight into GTK's context.
// Returning TRUE stops further handling of the draw signal.
gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    KitView* view = static_cast<KitView*>(data);
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    if (width <= 0 || height <= 0) return TRUE;
    if (view->owner && view->owner->layered) {
        draw_layered(view, cr, width, height);
        return TRUE;
    }
    KitDraw d;
    kit_draw_init(&d, cr);
    if (view->handlers.draw) view->handlers.draw(view->ctx, &d, (float)width, (float)height);
    kit_draw_release(&d);
    return TRUE;
}

// GDK numbers the middle button 2 and the right one 3. Other buttons give 0 but are still passed
// on to the handlers.
int kit_button(guint gdk_button) {
    switch (gdk_button) {
    case 1: return kKitButtonLeft;
    case 3: return kKitButtonRight;
    case 2: return kKitButtonMiddle;
    default: return 0;
    }
}

// Packs the held buttons as left 1, right 2, middle 4, so left and middle together give 5. The
// order differs from GDK's own numbering.
int buttons_down(guint state) {
    return ((state & GDK_BUTTON1_MASK) ? 1 : 0) | ((state & GDK_BUTTON3_MASK) ? 2 : 0) |
           ((state & GDK_BUTTON2_MASK) ? 4 : 0);
}

gboolean on_button(GtkWidget*, GdkEventButton* ev, gpointer data) {
    KitView* view = static_cast<KitView*>(data);
    // On a double click GDK sends an extra GDK_2BUTTON_PRESS beside the ordinary presses; dropping
    // it keeps one mouse_down for each physical press.
    if (ev->type != GDK_BUTTON_PRESS && ev->type != GDK_BUTTON_RELEASE) return TRUE;  // no double clicks
    // GDK reports the state from just before the event: pressing left alone gives buttons 0, and
    // releasing it gives 1. The button that changed is in the separate button field.
    KitMouseEvent m{(float)ev->x,    (float)ev->y,           (int)ev->x_root,
                    (int)ev->y_root, kit_button(ev->button), buttons_down(ev->state)};
    if (ev->type == GDK_BUTTON_PRESS && view->handlers.mouse_down) view->handlers.mouse_down(view->ctx, &m);
    if (ev->type == GDK_BUTTON_RELEASE && view->handlers.mouse_up) view->handlers.mouse_up(view->ctx, &m);
    return TRUE;
}

gboolean on_motion(GtkWidget*, GdkEventMotion* ev, gpointer data) {
    KitView* view = static_cast<KitView*>(data);
    // The button field is 0 since a move changes none; the held ones are in the last field.
    KitMouseEvent m{(float)ev->x, (float)ev->y, (int)ev->x_root, (int)ev->y_root, 0, buttons_down(ev->state)};
    if (view->handlers.mouse_move) view->handlers.mouse_move(view->ctx, &m);
    return TRUE;
}

gboolean on_crossing(GtkWidget*, GdkEventCrossing* ev, gpointer data) {
    KitView* view = static_cast<KitView*>(data);
    if (ev->type == GDK_ENTER_NOTIFY && view->handlers.enter) view->handlers.enter(view->ctx);
    if (ev->type == GDK_LEAVE_NOTIFY && view->handlers.exit) view->handlers.exit(view->ctx);
    return TRUE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* ev, gpointer data) {
    KitView* view = static_cast<KitView*>(data);
    // One notch up is 1 and one down is -1. Sideways scrolling leaves 0 and never reaches the
    // handler.
    int steps = 0;
    if (ev->direction == GDK_SCROLL_UP)
        steps = 1;
    else if (ev->direction == GDK_SCROLL_DOWN)
        steps = -1;
    if (steps && view->handlers.wheel) {
        KitWheelEvent w{(float)ev->x, (float)ev->y, steps};
        view->handlers.wheel(view->ctx, &w);
    }
    return TRUE;
}

}  // namespace

// The handler table is copied, so the caller's need not outlive the call, while ctx is kept as a
// bare pointer and must stay valid as long as handlers can run. No widget exists until
// kit_view_widget.
KitView* kit_view_create(float width, float height, const KitViewHandlers* handlers, void* ctx) {
    KitView* view = new KitView{};
    view->width = width;
    view->height = height;
    if (handlers) view->handlers = *handlers;
    view->ctx = ctx;
    return view;
}

// Every signal below carries the view as raw data, so the view must outlive the widget's events.
GtkWidget* kit_view_widget(KitView* view, KitWindow* owner) {
    view->owner = owner;
    view->widget = gtk_drawing_area_new();
    // A drawing area does not ask for these input events by default; without the mask the mouse
    // handlers would stay silent.
    gtk_widget_add_events(view->widget, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                            GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK);
    g_signal_connect(view->widget, "draw", G_CALLBACK(on_draw), view);
    g_signal_connect(view->widget, "button-press-event", G_CALLBACK(on_button), view);
    g_signal_connect(view->widget, "button-release-event", G_CALLBACK(on_button), view);
    g_signal_connect(view->widget, "motion-notify-event", G_CALLBACK(on_motion), view);
    g_signal_connect(view->widget, "enter-notify-event", G_CALLBACK(on_crossing), view);
    g_signal_connect(view->widget, "leave-notify-event", G_CALLBACK(on_crossing), view);
    g_signal_connect(view->widget, "scroll-event", G_CALLBACK(on_scroll), view);
    // Applies a text that was set before the widget existed.
    if (view->tooltip[0]) gtk_widget_set_tooltip_text(view->widget, view->tooltip);
    return view->widget;
}

void kit_view_tooltip(KitView* view, const char* text) {
    if (!view) return;
    g_strlcpy(view->tooltip, text ? text : "", sizeof view->tooltip);
    // A null text removes the tooltip. Without a widget the text is just stored for
    // kit_view_widget.
    if (view->widget) gtk_widget_set_tooltip_text(view->widget, view->tooltip[0] ? view->tooltip : nullptr);
}

// Only records the size: neither the widget nor the frame is touched, and drawing goes by the
// widget's allocated size.
void kit_view_size(KitView* view, float width, float height) {
    if (!view) return;
    view->width = width;
    view->height = height;
}

void kit_view_get_size(const KitView* view, float* width, float* height) {
    float w = 0, h = 0;
    if (view) {
        w = view->width;
        h = view->height;
    }
    if (width) *width = w;
    if (height) *height = h;
}

// Queues a draw for later rather than drawing now; before the view has a widget it does nothing.
void kit_view_redraw(KitView* view) {
    if (view && view->widget) gtk_widget_queue_draw(view->widget);
}

void kit_view_destroy(KitView** view) {
    if (!view || !*view) return;
    // The frame belongs to the view, so it is released before the record that points to it.
    kit_image_destroy(&(*view)->frame);
    delete *view;
    *view = nullptr;
}

// Needs no window and leaves the view's own frame alone. The handler is given the size asked for
// here, not the stored one, and the new image passes to the caller.
KitImage* kit_view_render(KitView* view, int width, int height, int black_transparent) {
    if (!view) return nullptr;
    KitImage* image = kit_image_create(width, height);
    KitDraw* d = kit_draw_begin(image);
    if (!d) return image;
    if (view->handlers.draw) view->handlers.draw(view->ctx, d, (float)width, (float)height);
    kit_draw_end(&d);
    if (black_transparent) kit_image_key_black(image, nullptr);
    return image;
}
