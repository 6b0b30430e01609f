// The overlay's level meter: a bar every tenth of a second from the loudest input level since the
// one before.
#include <cstring>

#include "overlay/overlay.h"

namespace {
constexpr float kLevelStep = 0.1f;  // seconds between two bars
}  // namespace

void overlay_level_step(Overlay* app, float level_db, float dt) {
    if (level_db > app->level_peak) app->level_peak = level_db;
    app->level_timer += dt;
    if (app->level_timer < kLevelStep) return;
    float v = (app->level_peak + 54.0f) / 48.0f;
    v = v < 0 ? 0 : v > 1 ? 1 : v;
    if (app->level_history[0] > 0.01f || v > 0.01f) app->redraw_needed = 1;
    memmove(&app->level_history[0], &app->level_history[1], sizeof(float) * (kLevelBars - 1));
    app->level_history[kLevelBars - 1] = v;
    app->level_peak = -96.0f;
    app->level_timer = 0;
}
