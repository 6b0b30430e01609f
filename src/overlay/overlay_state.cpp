#include "base/text_utf8.h"
#include "base/ui_text.h"
#include "overlay/overlay.h"

void overlay_defaults(Overlay* app) {
    app->interactive = 1;
    app->hover_button = -1;
    app->bar_fade = 1.0f;
    app->applied_alpha = -1;
    // The first meter step must not read the zeroed peak as a full-scale 0 dB.
    app->level_peak = -96.0f;
    app->view_w = kViewDefaultW;
    app->view_h = kViewDefaultH;
    text_copy(app->hint, sizeof app->hint, ui_text(kUiHintWaiting));
}

OverlayState* overlay_state() {
    static OverlayState state = [] {
        OverlayState s{};
        s.window_alpha = kWindowAlphaStart;
        s.timer_ms = kTickFastMs;
        // Negative means no tick yet, so overlay_on_timer passes 0 as the first step.
        s.prev_tick = -1.0;
        return s;
    }();
    return &state;
}
