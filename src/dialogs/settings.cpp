/*
 * Runs the settings window from creation to destruction: sizing, placing, scrolling, pointer input
 * and the periodic tick. Content height follows the number of installed models, and the view is
 * cut to the work area, with scrolling to reach the rest. A left press is looked up in dlg->hits
 * and handed to settings_act, while moves update the hover and drag the opacity slider. The dialog
 * must be created before it is opened, and hiding keeps it alive for the next opening.
 */
#include <cstdio>

#include "audio/audio.h"
#include "base/ui_text.h"
#include "dialogs/settings_internal.h"
#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/update_state.h"

namespace {
constexpr float kCreateHeight = 760;
constexpr int kCreateX = 280, kCreateY = 140;

void on_close(void* ctx) { settings_hide(static_cast<tq_settings_t*>(ctx)); }

// Filters the hits a press may act on. Hovering uses no such filter. Model switches are a range,
// one id per visible row, starting at kSetModelSwitch.
bool handled(int id) {
    switch (id) {
    case kSetTheme:
    case kSetOrigFont:
    case kSetTransFont:
    case kSetTranslate:
    case kSetAutostart:
    case kSetTranscripts:
    case kSetTranscriptsDefault:
    case kSetExportHour:
    case kSetExport:
    case kSetDefaults:
    case kSetAsrAuto:
    case kSetAsrZh:
    case kSetAsrEn:
    case kSetAsrBilingual:
    case kSetTransAuto:
    case kSetTransZh:
    case kSetTransEn:
    case kSetSrcSystem:
    case kSetSrcMic:
    case kSetOpacity:
    case kSetSrcApp:
    case kSetPunct:
    case kSetUiZh:
    case kSetUiEn:
    case kSetUpdate:
    case kSetClose: return true;
    default: return id >= kSetModelSwitch && id < kSetModelSwitch + kSettingsMaxRows;
    }
}

constexpr float kWheelStep = 48;

// Content of 900 in a view of 760 can scroll by 140; content that fits cannot scroll.
float max_scroll(const tq_settings_t* dlg) { return dlg->height > dlg->view_h ? dlg->height - dlg->view_h : 0; }

void scroll_to(tq_settings_t* dlg, float scroll) {
    float top = max_scroll(dlg);
    scroll = scroll < 0 ? 0 : scroll > top ? top : scroll;
    if (scroll == dlg->scroll) return;
    dlg->scroll = scroll;
    kit_view_redraw(dlg->view);
}

// Resizes view and window to the height the model list asks for, within the work area; true when
// it changed.
bool fit_height(tq_settings_t* dlg) {
    float h = settings_height();
    KitRect area{};
    float view = settings_view_height_for(h, kit_work_area(&area) ? area.height : 0);
    if (h == dlg->height && view == dlg->view_h) return false;
    dlg->height = h;
    dlg->view_h = view;
    // The content may have become shorter or the view taller, so the old offset could now lie past
    // the end.
    if (dlg->scroll > max_scroll(dlg)) dlg->scroll = max_scroll(dlg);
    kit_view_size(dlg->view, kSettingsWidth, view);
    if (dlg->window) kit_window_resize(dlg->window, (int)kSettingsWidth, (int)view);
    return true;
}
}  // namespace

int settings_local_row(int k) {
    for (int n = 0, seen = -1; n < kLocalShownCount; ++n) {
        LocalShown row = local_shown(n);
        // The && chain raises seen only for complete models. If rows 0 and 2 are complete, k = 1
        // gives 2.
        if (row.files > 0 && row.present == row.files && ++seen == k) return n;
    }
    return -1;
}

int settings_model_rows() {
    if (!catalogue_has_models()) {
        int n = 0;
        while (settings_local_row(n) >= 0) ++n;
        return n;
    }
    int n = 0;
    while (installed_group_at(n) >= 0) ++n;
    return n;
}

float settings_height() {
    int n = settings_model_rows(), r = n < kSettingsMaxRows ? n : kSettingsMaxRows;
    // Models sit two to a line, and the integer division rounds an odd one up: 3 models give 2
    // lines, so 2 * 94 + 562 = 750. The fixed rows are added below.
    float base = n == 0 ? 628 : (float)((r + 1) / 2 * 94 + 562);
    // More models exist than rows are shown, so the content is made a little taller.
    if (r < n) base += 18;
    base += 124 + kSettingsExportRowH;  // the update row, the transcript folder's and the export's
    return base > 360 ? base : 360;
}

float settings_view_height_for(float content, int area_h) {
    // Content of 900 in a work area of 768 gives 752. The floor of 360 wins over the work area, so
    // on a very low screen the view can be taller than it.
    float h = area_h > 0 && content > area_h - 16 ? (float)(area_h - 16) : content;
    return h > 360 ? h : 360;
}

tq_settings_t* settings_create(AppConfig* config, DialogHooks hooks) {
    auto* dlg = static_cast<tq_settings_t*>(kit_heap_alloc(sizeof(tq_settings_t), "tq_settings_t"));
    dlg->config = config;
    dlg->hooks = hooks;
    dlg->hover_id = -1;
    dlg->height = kCreateHeight;
    dlg->view_h = kCreateHeight;
    static const KitViewHandlers handlers = {settings_draw, settings_press, settings_release, settings_move,
                                             nullptr,       nullptr,        settings_wheel};
    dlg->view = kit_view_create(kSettingsWidth, kCreateHeight, &handlers, dlg);
    dlg->window = dialog_window_create(ui_text(kUiSetTitle), dlg->view, (int)kSettingsWidth, (int)kCreateHeight,
                                       kCreateX, kCreateY, on_close, dlg);
    return dlg;
}

void settings_open(tq_settings_t* dlg) {
    if (!dlg) return;
    fit_height(dlg);
    int x, y;
    // x and y are set only when dialog_centre runs, so both moves below depend on place. Once
    // placed, the window is not centred again on later openings.
    bool place = !dlg->placed && dlg->window && dialog_centre((int)kSettingsWidth, (int)dlg->view_h, 0, &x, &y);
    if (place) {
        kit_window_move(dlg->window, x, y);
        dlg->placed = 1;
    }
    kit_view_redraw(dlg->view);
    dlg->visible = 1;
    if (!dlg->window) return;
    kit_window_show(dlg->window);
    // The window manager places a window as it maps it; the first placement is asked for again.
    if (place) kit_window_move(dlg->window, x, y);
}

void settings_tick(tq_settings_t* dlg) {
    if (!settings_visible(dlg)) return;
    // fit_height stands first so that it runs on each visible tick; behind the notice test it
    // would be skipped while a notice shows.
    bool redraw = fit_height(dlg) || dlg->notice_ticks > 0;
    const UpdateState* s = update_state();
    int phase = s->phase;
    if ((phase == kPhaseChecking || phase == kPhaseDownloading) && !s->stop) redraw = true;
    // The source row says whether system sound stands in for the chosen application.
    int stand_in = audio_app_standing_in.load();
    if (stand_in != dlg->drawn_stand_in) {
        dlg->drawn_stand_in = stand_in;
        redraw = true;
    }
    if (redraw) kit_view_redraw(dlg->view);
}

bool settings_visible(const tq_settings_t* dlg) { return dlg && dlg->view && dlg->visible; }

KitWindow* settings_window(const tq_settings_t* dlg) { return dlg ? dlg->window : nullptr; }

void settings_hide(tq_settings_t* dlg) {
    dlg->visible = 0;
    if (dlg->window) kit_window_hide(dlg->window);
}

void settings_destroy(tq_settings_t** dlg) {
    if (!dlg || !*dlg) return;
    // The window takes its view with it, so the view is destroyed separately only where no window
    // was made.
    if ((*dlg)->window)
        kit_window_destroy(&(*dlg)->window);  // and its view
    else
        kit_view_destroy(&(*dlg)->view);
    kit_heap_free(reinterpret_cast<void**>(dlg), sizeof(tq_settings_t), "tq_settings_t");
}

void settings_press(void* ctx, const KitMouseEvent* ev) {
    auto* dlg = static_cast<tq_settings_t*>(ctx);
    if (ev->button != kKitButtonLeft) return;  // only the main button presses buttons
    int id = dialog_hit_at(dlg->hits, dlg->hit_count, ev->x, ev->y, handled);
    if (id >= 0) settings_act(dlg, id, ev->x);
}

void settings_release(void* ctx, const KitMouseEvent*) { static_cast<tq_settings_t*>(ctx)->slider_drag = 0; }

void settings_move(void* ctx, const KitMouseEvent* ev) {
    auto* dlg = static_cast<tq_settings_t*>(ctx);
    // The drag comes before the hit test, so the slider follows the pointer even when it leaves
    // the slider's own area.
    if (dlg->slider_drag) settings_opacity_from(dlg, ev->x);
    int id = dialog_hit_at(dlg->hits, dlg->hit_count, ev->x, ev->y);
    // Redrawing only when the hovered id changes keeps plain pointer movement cheap.
    if (id == dlg->hover_id) return;
    dlg->hover_id = id;
    kit_view_redraw(dlg->view);
}

void settings_wheel(void* ctx, const KitWheelEvent* ev) {
    auto* dlg = static_cast<tq_settings_t*>(ctx);
    // Positive steps move towards the top: from offset 100 one step leads to 52. scroll_to clamps
    // the result.
    scroll_to(dlg, dlg->scroll - ev->steps * kWheelStep);
}
