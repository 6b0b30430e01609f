// Moving and resizing the borderless overlay window by its edges and its interior.
#pragma once
#include "overlay/overlay.h"

// A left press on the view: starts resizing when it lies on an edge and clicks are not passing
// through. True when the press was taken.
bool overlay_begin_edge_resize(const KitMouseEvent* press);
// Pointer motion over the view: follows a running resize and shows the edge cursors.
void overlay_track_edges(const KitMouseEvent* ev);
// One poll of the pointer on the timer, before the tick: starts, follows and ends moves and
// resizes, also while presses go to other programs.
void overlay_poll(const OverlayPointer* p);
