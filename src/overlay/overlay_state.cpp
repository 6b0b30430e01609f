#include "app/app.h"

OverlayState* overlay_state() {
    static OverlayState state = [] {
        OverlayState s{};
        s.window_alpha = kWindowAlphaStart;
        s.timer_ms = kTickFastMs;
        s.prev_tick = -1.0;
        return s;
    }();
    return &state;
}
