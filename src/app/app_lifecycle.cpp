// The application object: its defaults, create and destroy, the recognition start request,
// settings apply.
#include <cstdio>

#include "app/app.h"
#include "asr/punct.h"
#include "audio/audio.h"
#include "audio/audio_select.h"
#include "base/app_log.h"
#include "base/res.h"
#include "base/ui_text.h"
#include "kit/kit.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"
#include "update/catalog_local.h"
#include "update/manifest.h"
#include "update/update_task.h"

namespace {

constexpr const char* kWindowTitle = "Tarnquil";
constexpr unsigned kTimerStartMs = 33;

void on_close(void*) { kit_quit(); }

// The overlay's timer runs the main tick of the App it belongs to.
void tick_overlay(Overlay* overlay, float dt) { app_tick(static_cast<App*>(overlay), dt); }
// What the overlay's buttons and menu change is applied as a dialog's change is.
void apply_overlay_settings(Overlay* overlay) { app_settings_apply(static_cast<App*>(overlay)); }

// Onboarding runs first without a finished onboarding, without a recognition model, or when
// punctuation is wanted (and not skipped) but its model is missing.
bool onboarding_needed(const AppConfig* cfg) {
    if (!cfg->onboard_done || !models_ready()) return true;
    char punct_path[1600];
    return cfg->punct && !cfg->punct_skip && !punct_model_path(punct_path, sizeof punct_path);
}

void build_window(App* app) {
    // The overlay's handlers see the overlay's record, which the App extends.
    Overlay* overlay = app;
    app->view = kit_view_create(app->view_w, app->view_h, &kOverlayViewHandlers, overlay);
    app->menu = overlay_menu_create(app);
    app->window = kit_window_create(kWindowTitle);
    if (!app->window) {
        kit_view_destroy(&app->view);
        return;
    }
    kit_window_set_view(app->window, app->view);
    kit_window_resize(app->window, (int)app->view_w, (int)app->view_h);
    kit_window_min_size(app->window, kOverlayMinW, kOverlayMinH);
    kit_window_on_close(app->window, on_close, app);
    kit_window_hotkey(app->window, kKitKeyL, kKitModControl | kKitModAlt, overlay_on_hotkey, overlay);
    // The layered dressing must precede the first show: the RGBA visual is chosen at realisation.
    kit_window_overlay_style(app->window);
    const unsigned char* icon = nullptr;
    size_t icon_size = 0;
    if (res_find("icon.png", &icon, &icon_size)) kit_window_icon(app->window, icon, icon_size);
    kit_window_show(app->window);
    kit_window_raise(app->window);
}

// Centred horizontally on the primary monitor with the top at 76 % of its height when either
// stored coordinate is negative; otherwise the stored rectangle. Either way the whole window is
// brought into a work area.
void place_window(App* app) {
    const AppConfig& cfg = app->config;
    KitRect r{cfg.x, cfg.y, (int)app->view_w, (int)app->view_h}, screen{};
    if (cfg.x < 0 || cfg.y < 0) {
        if (!kit_screen_rect(&screen)) return;
        r.x = screen.x + (screen.width - r.width) / 2;
        r.y = screen.y + (int)(screen.height * 0.76);
    }
    KitRect primary{}, areas[8];
    int count = kit_monitor_areas(areas, 8);
    if (kit_work_area(&primary)) r = overlay_fit_rect(&r, areas, count < 8 ? count : 8, &primary);
    kit_window_move(app->window, r.x, r.y);
    kit_window_resize(app->window, r.width, r.height);
}

}  // namespace

void app_language_at_start(AppConfig* cfg) {
    if (cfg->ui_lang < 0) cfg->ui_lang = ui_lang_of_system();  // the first start chooses; the next save keeps it
    ui_set_lang(cfg->ui_lang);
}

void app_defaults(App* app) {
    *app = App{};
    overlay_defaults(app);
    app->apply_settings = apply_overlay_settings;
}

App* app_create() {
    App* app = static_cast<App*>(kit_heap_alloc(sizeof(App), "App"));
    if (!app) return nullptr;
    app_defaults(app);

    config_load(&app->config);
    app_language_at_start(&app->config);
    app->view_w = (float)app->config.w;
    app->view_h = (float)app->config.h;

    bool onboarding = onboarding_needed(&app->config);
    config_publish(&app->config);

    update_init(&app->config);
    start_update_check();

    audio_level_db = -96.0f;
    audio_overflow_samples = 0;
    audio_register_builtin();

    select_sources(app);
    if (!app->sources.main_open) app_log("[audio] 音源未接入（详见后端日志）");

    set_asr_lang(app->config.asr_lang);
    set_punct(app->config.punct);
    set_trans_lang(app->config.trans_lang);

    if (app_starts_at_create(&app->config)) recognition_request_start(app);

    overlay_build_fonts(app);

    if (app->config.translate == 1) set_translation(1);

    transcript_set_folder(app->config.transcript_dir);
    char hour_key[32];
    transcript_hour_key(hour_key, sizeof hour_key);
    transcript_open(hour_key);
    transcript_timestamp(app->session_stamp, sizeof app->session_stamp);

    build_window(app);
    if (app->window) {
        OverlayState* ov = overlay_state();
        ov->native = app->window;
        ov->app = app;
        ov->tick = tick_overlay;
        ov->prev_tick = plat_now_seconds();
    }
    apply_opacity(app);
    if (app->window) {
        place_window(app);
        OverlayState* ov = overlay_state();
        ov->timer = kit_timer_start(kTimerStartMs, overlay_on_timer, static_cast<Overlay*>(app));
        ov->timer_ms = kTimerStartMs;
    }

    app->open_guide = app_open_guide;
    app->open_settings = app_open_settings;
    app->open_about = app_open_about;
    app->open_export = app_open_export;
    if (onboarding) {
        app_open_guide(app);
        // Without a guide to leave, recognition is attempted anyway.
        if (!app->guide) app->start_requested = 1;
    }
    return app;
}

void recognition_request_start(App* app) {
    if (app->recognition_running || app->recognition_pending) return;
    if (!app->sources.main_open) {
        // Kept for the main tick, which carries it out once a source opens (a sound server
        // that comes up after the program, then a new source selection).
        app->start_requested = 1;
        return;
    }
    app->recognition_pending = 1;
    RecognitionState* s = pipeline_state();
    if (!s->started && !s->starting) {
        // The start thread runs pipeline_start; when it cannot be made `starting` is cleared
        // again and the main tick returns recognition control to idle.
        pipeline_start_async(kAsrDefaultEngine);
    }
    app->redraw_needed = 1;
}

void app_settings_apply(App* app) {
    AppConfig& cfg = app->config;
    RecognitionState* s = pipeline_state();
    // A start clears the pipeline's switch, and the tick sets it again once the start is over.
    if (!s->starting.load() && (cfg.translate != 0) != (s->translate_on.load() != 0)) set_translation(cfg.translate);
    if (audio_select_differs(&app->sources, cfg.src_mode, cfg.src_app)) select_sources(app);
    if (cfg.trans_lang != s->trans_lang.load()) set_trans_lang(cfg.trans_lang);
    // The recogniser takes its language and punctuation as it starts: a running one starts again.
    bool engines_changed = false;
    if (cfg.asr_lang != s->asr_lang.load()) {
        set_asr_lang(cfg.asr_lang);
        engines_changed = true;
    }
    if ((cfg.punct != 0) != (s->punct_on.load() != 0)) {
        set_punct(cfg.punct);
        engines_changed = true;
    }
    if (engines_changed && app->recognition_running) app->restart_requested = 1;
    transcript_set_folder(cfg.transcript_dir);  // the next line goes to its file there
    apply_appearance(app);
    // The language may have changed: every window reads its texts again at its next draw.
    ui_set_lang(cfg.ui_lang);
    app_dialogs_redraw(app);
    app->redraw_needed = 1;
}

bool app_starts_at_create(const AppConfig* cfg) {
    // A missing optional model opens the guide but holds nothing back once the first start is over.
    return !onboarding_needed(cfg) || (cfg->onboard_done && models_ready());
}

// The guide may have turned translation on as the first start ended.
void app_on_guide_start(App* app) {
    app_settings_apply(app);
    app->start_requested = 1;
}

void app_destroy(App** ref) {
    if (!ref || !*ref) return;
    App* app = *ref;
    KitRect rect{};
    if (app->window && kit_window_rect(app->window, &rect) && rect.width > 0 && rect.height > 0) {
        app->config.x = rect.x;
        app->config.y = rect.y;
        app->config.w = rect.width;
        app->config.h = rect.height;
    }
    config_save(&app->config);

    transcript_close();
    app_log("exit: transcript closed");

    pipeline_stop();
    app_log("exit: pipe stopped");

    audio_select_close(&app->sources);
    app_log("exit: audio closed");

    app_instance_release();
    update_shutdown();
    app_log("exit: update shutdown");

    app_dialogs_destroy(app);

    OverlayState* ov = overlay_state();
    kit_timer_stop(&ov->timer);
    ov->native = nullptr;
    ov->app = nullptr;
    if (app->window) {
        kit_window_destroy(&app->window);  // the window owns the view
        app->view = nullptr;
    }
    kit_view_destroy(&app->view);
    kit_menu_destroy(&app->menu);
    kit_font_destroy(&app->font_orig);
    kit_font_destroy(&app->font_trans);
    kit_font_destroy(&app->font_icon);
    kit_font_destroy(&app->font_hint);
    kit_heap_free(reinterpret_cast<void**>(ref), sizeof(App), "App");
}
