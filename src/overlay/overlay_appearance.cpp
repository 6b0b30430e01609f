// The overlay's look from the settings: fonts, view size and window opacity.
#include "base/app_log.h"
#include "overlay/overlay.h"

namespace {

// Turns the configured fonts, window size and opacity into live state on the overlay.
// apply_appearance runs the three steps in turn and then redraws. The view size and alpha are
// remembered in the Overlay, so an unchanged value returns early, while the fonts are rebuilt on
// each call.
constexpr float kSmallFontPx = 12;

KitFont* settings_font(const char* family, float size, int style) {
    if (kit_font_installed(family)) return kit_font_create(family, size, style);
    return kit_font_system(size, style);
}

}  // namespace

void overlay_build_fonts(Overlay* app) {
    kit_font_destroy(&app->font_orig);
    kit_font_destroy(&app->font_trans);
    app->font_orig = settings_font(app->config.family, app->config.orig_size, kKitFontRegular);
    app->font_trans = settings_font(app->config.trans_family, app->config.trans_size, kKitFontBold);
    if (!app->font_icon) app->font_icon = kit_font_system(kSmallFontPx, kKitFontRegular);
    if (!app->font_hint) app->font_hint = kit_font_system(kSmallFontPx, kKitFontRegular);
}

void apply_appearance(Overlay* app) {
    overlay_build_fonts(app);
    sync_view_size(app);
    apply_opacity(app);
    kit_view_redraw(app->view);
}

void apply_opacity(Overlay* app) {
    int opacity = app->config.opacity;
    // Opacity is a percentage: 50 gives 50 * 255 / 100 = 127. Zero maps to 255, not 0, because
    // overlay_draw leaves out the panel at zero and the text must still show.
    int alpha = opacity > 0 ? opacity * 255 / 100 : 255;
    if (alpha == app->applied_alpha) return;
    app->applied_alpha = alpha;
    app_log("[ui] 背景不透明度 %d%% -> alpha %d", opacity, alpha);
    OverlayState* ov = overlay_state();
    ov->window_alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
    if (ov->native) kit_window_alpha(ov->native, ov->window_alpha);
}

void sync_view_size(Overlay* app) {
    int w = 0, h = 0;
    // A failed query or an empty client area keeps the last size.
    if (!kit_window_client_size(app->window, &w, &h) || w <= 0 || h <= 0) return;
    if ((float)w == app->view_w && (float)h == app->view_h) return;
    app->view_w = (float)w;
    app->view_h = (float)h;
    kit_view_size(app->view, app->view_w, app->view_h);
    kit_view_redraw(app->view);
}
