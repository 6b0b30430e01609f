// Where things are on the overlay: the control bar's buttons, the resize edges, the bar zone,
// and the window rectangle while an edge is dragged.
#include "overlay/overlay_geometry.h"

#include <algorithm>

#include "overlay/overlay.h"

namespace {
// Maps pointer positions to buttons, edges and zones, and computes window rectangles for resizing
// and restoring. The functions keep no state: they work from their arguments, and bar_hit_test
// also reads the view width and bar fade. Several numbers repeat the bar's layout from the header
// and the drawing code, so they have to change together.
constexpr int kEdgeBand = 6;
constexpr int kBarZoneW = 220;

bool edge_has_left(int e) { return e == kEdgeLeft || e == kEdgeTopLeft || e == kEdgeBottomLeft; }
bool edge_has_right(int e) { return e == kEdgeRight || e == kEdgeTopRight || e == kEdgeBottomRight; }
bool edge_has_top(int e) { return e == kEdgeTop || e == kEdgeTopLeft || e == kEdgeTopRight; }
bool edge_has_bottom(int e) { return e == kEdgeBottom || e == kEdgeBottomLeft || e == kEdgeBottomRight; }
}  // namespace

int bar_hit_test(const Overlay* app, float x, float y) {
    // A bar that is mostly faded out takes no clicks, which also covers pass-through mode, where
    // the fade is set to 0.
    if (app->bar_fade < 0.3f || y < kBarTop || y > kBarTop + kBarHeight) return -1;
    // For a view 600 wide the first button starts at 190 + 6 = 196, so button 2 covers 248 to 272.
    float t = (app->view_w - kBarWidth) * 0.5f + 6;
    for (int k = 0; k < kBarButtons; ++k)
        if (x >= t + kButtonStep * k && x <= t + kButtonStep * k + kButtonSize) return k;
    return -1;  // the 2-px gaps between buttons hit nothing
}

int overlay_edge_at(int x, int y, int w, int h) {
    int left = x <= kEdgeBand, right = x >= w - kEdgeBand, top = y <= kEdgeBand, bottom = y >= h - kEdgeBand;
    // Corners are tested before sides, since a corner point also satisfies both of its sides: (3,
    // 5) is top-left, not left.
    if (top && left) return kEdgeTopLeft;
    if (top && right) return kEdgeTopRight;
    if (bottom && left) return kEdgeBottomLeft;
    if (bottom && right) return kEdgeBottomRight;
    if (left) return kEdgeLeft;
    if (right) return kEdgeRight;
    if (top) return kEdgeTop;
    if (bottom) return kEdgeBottom;
    return kEdgeNone;
}

KitRect overlay_resize_rect(const KitRect* start, int edge, int dx, int dy) {
    // The deltas are added to the starting rectangle, so they must be totals since the drag began,
    // not steps since the last move.
    int left = start->x, top = start->y, right = start->x + start->width, bottom = start->y + start->height;
    if (edge_has_left(edge)) left += dx;
    if (edge_has_right(edge)) right += dx;
    if (edge_has_top(edge)) top += dy;
    if (edge_has_bottom(edge)) bottom += dy;
    // Below the minimum the dragged edge stops; the opposite edge stays where it was.
    if (right - left < kOverlayMinW) {
        if (edge_has_left(edge))
            left = right - kOverlayMinW;
        else
            right = left + kOverlayMinW;
    }
    if (bottom - top < kOverlayMinH) {
        if (edge_has_top(edge))
            top = bottom - kOverlayMinH;
        else
            bottom = top + kOverlayMinH;
    }
    return {left, top, right - left, bottom - top};
}

bool overlay_in_bar_zone(int x, int y, int w) {
    // The zone is as wide as the bar but reaches 4 px above and below it.
    int left = (w - kBarZoneW) / 2;
    return x >= left && x <= left + kBarZoneW && y >= 4 && y <= 44;
}

bool overlay_on_move_button(int x, int y, int w) {
    int left = (w - kBarZoneW) / 2;
    // Button 1 in whole pixels: 6 + 26 = 32 from the bar's left, 24 wide, from kButtonTop down to
    // 36.
    return y >= 12 && y <= 36 && x >= left + 32 && x <= left + 56;
}

KitRect overlay_fit_rect(const KitRect* saved, const KitRect* areas, int count, const KitRect* primary) {
    // The area holding most of the window, else the primary one: a monitor removed or a resolution
    // changed since the last run must not leave the undecorated window, or its control bar, off screen.
    const KitRect* area = primary;
    long long best = 0;
    for (int i = 0; i < count; ++i) {
        const KitRect& a = areas[i];
        long long w = std::min(saved->x + saved->width, a.x + a.width) - std::max(saved->x, a.x);
        long long h = std::min(saved->y + saved->height, a.y + a.height) - std::max(saved->y, a.y);
        if (w > 0 && h > 0 && w * h > best) {
            best = w * h;
            area = &a;
        }
    }
    KitRect r = *saved;
    r.width = std::max(kOverlayMinW, std::min(r.width, area->width));
    r.height = std::max(kOverlayMinH, std::min(r.height, area->height));
    r.x = std::max(area->x, std::min(r.x, area->x + area->width - r.width));
    r.y = std::max(area->y, std::min(r.y, area->y + area->height - r.height));
    return r;
}
