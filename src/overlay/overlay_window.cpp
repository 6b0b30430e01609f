/*
 * Turns pointer input into moves, resizes and cursor shapes for the borderless overlay, and drags
 * the dialogs by their top strip. Input reaches the overlay two ways: mouse events from the view,
 * and a timer callback that reads the pointer, polls it and then runs the tick. Both work on the
 * one OverlayState, so a resize begun by an event is followed and ended by the poll as well. A
 * gesture stores where the pointer and the window stood at its start, and later positions are
 * computed from those, not from the previous step.
 */
#include "overlay/overlay_window.h"

#include "overlay/overlay_geometry.h"
#include "platform/platform.h"

namespace {
constexpr int kCursorBandH = 40;  // the polling sets the arrow within this top band

KitCursor edge_cursor(int edge) {
    switch (edge) {
    case kEdgeTopLeft:
    case kEdgeBottomRight: return kKitCursorNwseResize;
    case kEdgeTopRight:
    case kEdgeBottomLeft: return kKitCursorNeswResize;
    case kEdgeLeft:
    case kEdgeRight: return kKitCursorEwResize;
    case kEdgeTop:
    case kEdgeBottom: return kKitCursorNsResize;
    default: return kKitCursorDefault;
    }
}

// Keeps the press point in screen coordinates with the rectangle of that moment. resize_to then
// applies the whole pointer travel to that rectangle: pressed at x 500 and now at 530, the change
// is 30 however many steps lay between.
void begin_resize(OverlayState* os, int edge, int px, int py, const KitRect* rect) {
    os->edge = edge;
    os->resize_px = px;
    os->resize_py = py;
    os->resize_rect = *rect;
    os->resizing = 1;
}

void resize_to(OverlayState* os, int px, int py) {
    KitRect r = overlay_resize_rect(&os->resize_rect, os->edge, px - os->resize_px, py - os->resize_py);
    if (!os->native) return;
    kit_window_move(os->native, r.x, r.y);
    kit_window_resize(os->native, r.width, r.height);
}

// One drag state serves all dialogs.
struct DialogDrag {
    KitWindow* window;   // the dialog being dragged
    int grab_x, grab_y;  // pointer minus the dialog's top-left corner at the start
    int press_seen;      // the current press has been examined
};
DialogDrag g_drag;

}  // namespace

bool overlay_begin_edge_resize(const KitMouseEvent* press) {
    OverlayState* os = overlay_state();
    KitRect rect;
    if (os->mouse_passthru || !os->native || !kit_window_rect(os->native, &rect)) return false;
    // The edge test needs the position inside the window, but the resize is tracked in screen
    // coordinates, because dragging the left or top edge moves the window's own origin.
    int edge = overlay_edge_at((int)press->x, (int)press->y, rect.width, rect.height);
    if (edge == kEdgeNone) return false;
    begin_resize(os, edge, press->screen_x, press->screen_y, &rect);
    return true;
}

void overlay_track_edges(const KitMouseEvent* ev) {
    OverlayState* os = overlay_state();
    if (os->mouse_passthru || !os->native) return;
    if (os->resizing) {
        resize_to(os, ev->screen_x, ev->screen_y);
        return;
    }
    int w, h;
    if (!kit_window_client_size(os->native, &w, &h)) return;
    int x = (int)ev->x, y = (int)ev->y;
    int edge = overlay_edge_at(x, y, w, h);
    KitCursor cursor = edge != kEdgeNone                 ? edge_cursor(edge)
                       : overlay_on_move_button(x, y, w) ? kKitCursorMove
                                                         : kKitCursorDefault;
    kit_window_cursor(os->native, cursor);
}

// The button splits the work in three: released ends a gesture, held since an earlier poll follows
// it, and newly down over the overlay may begin one. An invalid reading returns before any of
// this, so it neither moves nor ends a running gesture.
void overlay_poll(const OverlayPointer* p) {
    OverlayState* os = overlay_state();
    if (!p->valid) return;
    if (!p->left_down) {
        if (os->resizing)
            os->resizing = 0;
        else if (os->moving)
            os->moving = 0;
        os->button_was_down = 0;
    } else if (os->button_was_down) {
        // Resizing is tested before moving, so it wins if both flags are set.
        if (os->resizing) {
            resize_to(os, p->x, p->y);
        } else if (os->moving && os->native) {
            // The starting corner plus the pointer's travel: a window at x 100, pressed at 250
            // with the pointer now at 270, goes to 120.
            kit_window_move(os->native, os->move_rect.x + p->x - os->move_px, os->move_rect.y + p->y - os->move_py);
        }
    } else if (p->window_valid) {
        const KitRect& r = p->window;
        if (overlay_pointer_over(p)) {
            int lx = p->x - r.x, ly = p->y - r.y;
            // A press on another of our windows lying over the overlay starts nothing here, yet it
            // is still marked as down below, so later polls do not examine it again.
            if (!p->over_own_other) {
                int edge = overlay_edge_at(lx, ly, r.width, r.height);
                if (edge != kEdgeNone) {
                    begin_resize(os, edge, p->x, p->y, &r);
                } else if (!overlay_in_bar_zone(lx, ly, r.width)) {
                    os->moving = 1;
                    os->move_px = p->x;
                    os->move_py = p->y;
                    os->move_rect = r;
                }
            }
            os->button_was_down = 1;
        }
    }
    // Left alone during a resize, to keep the resize cursor. Below the top band, away from the
    // move button, this sets no cursor.
    if (!os->mouse_passthru && !os->resizing && os->native && p->window_valid) {
        int lx = p->x - p->window.x, ly = p->y - p->window.y;
        if (lx >= 0 && lx < p->window.width && ly >= 0 && ly < p->window.height) {
            if (overlay_on_move_button(lx, ly, p->window.width))
                kit_window_cursor(os->native, kKitCursorMove);
            else if (ly < kCursorBandH)
                kit_window_cursor(os->native, kKitCursorDefault);
        }
    }
}

void overlay_read_pointer(OverlayPointer* p) {
    *p = OverlayPointer{};
    KitWindow* native = overlay_state()->native;
    if (!native) return;
    p->window_valid = kit_window_rect(native, &p->window);
    p->valid = kit_pointer(&p->x, &p->y, &p->left_down);
    // Whether another of our windows covers the overlay there matters only over the overlay, and
    // asking the server every tick costs a round trip.
    if (overlay_pointer_over(p)) {
        KitWindow* under = kit_window_at(p->x, p->y);
        p->over_own_other = under && under != native;
    }
}

void overlay_on_timer(void* ctx) {
    Overlay* app = static_cast<Overlay*>(ctx);
    OverlayState* os = overlay_state();
    OverlayPointer p;
    overlay_read_pointer(&p);
    overlay_poll(&p);
    double now = plat_now_seconds();
    // A negative `prev_tick` means no tick has run yet, so the first one gets 0.
    float dt = os->prev_tick < 0 ? 0.0f : (float)(now - os->prev_tick);
    os->prev_tick = now;
    // A long gap must not reach the tick as one big step: after a 2 s stall it sees 0.1, and a
    // clock reading that went back gives 0.
    dt = dt < 0 ? 0 : dt > 0.1f ? 0.1f : dt;
    if (os->tick) os->tick(app, dt);
}

// Meant to be called repeatedly: the first call that sees the button down picks the dialog, later
// ones move it, and a call that sees the button up clears the drag.
void dialog_drag(KitWindow* const* windows, int count) {
    int x, y, down;
    if (!kit_pointer(&x, &y, &down)) return;
    if (!down) {
        g_drag.press_seen = 0;
        g_drag.window = nullptr;
        return;
    }
    if (g_drag.window) {
        kit_window_move(g_drag.window, x - g_drag.grab_x, y - g_drag.grab_y);
        return;
    }
    if (g_drag.press_seen) return;  // a press that began elsewhere never becomes a drag
    // Set before the search, so a press that hits no strip is not tried again when the held
    // pointer later crosses one.
    g_drag.press_seen = 1;
    KitWindow* under = kit_window_at(x, y);
    for (int i = 0; i < count; ++i) {
        KitRect r;
        if (!windows[i] || !kit_window_rect(windows[i], &r)) continue;
        int right = r.x + r.width;
        // The strip is the top kDialogStripH pixels without the last kDialogStripRight on the
        // right; a press in that corner starts no drag.
        if (x < r.x || x > right || y < r.y || y > r.y + kDialogStripH || x > right - kDialogStripRight) continue;
        if (under && under != windows[i]) continue;  // another window of ours lies on top here
        g_drag.window = windows[i];
        g_drag.grab_x = x - r.x;
        g_drag.grab_y = y - r.y;
        return;
    }
}
