#include "app/app.h"

void app_defaults(App* app) {
    *app = App{};
    app->interactive = 1;
    app->hover_button = -1;
    app->bar_fade = 1.0f;
    app->applied_alpha = -1;
    app->font_preset = 1;
    app->view_w = kViewDefaultW;
    app->view_h = kViewDefaultH;
    // The first meter step must not read the zeroed peak as a full-scale 0 dB.
    app->level_peak = -96.0f;
}
