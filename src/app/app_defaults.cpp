#include "app/app.h"

void app_defaults(App* app) {
    *app = App{};
    overlay_defaults(app);
    // The first meter step must not read the zeroed peak as a full-scale 0 dB.
    app->level_peak = -96.0f;
}
