// The main tick: takes what the pipeline published into the history and the transcript, moves the
// level meter and the animations, follows the pointer over the control bar, carries out start and
// restart requests, picks the next timer period and redraws when something changed.

#include "app/app.h"
#include "audio/audio.h"
#include "base/app_log.h"
#include "base/config.h"
#include "base/ui_text.h"
#include "dialogs/about.h"
#include "dialogs/guide.h"
#include "dialogs/settings.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"

namespace {
constexpr float kSlideTau = 0.085f;   // slide-in decay time
constexpr float kScrollTau = 0.16f;   // scroll return decay time
constexpr float kScrollHold = 2.5f;   // seconds a wheel scroll stays before returning
constexpr float kSlideStart = 12.0f;  // px a new line starts below its place
constexpr float kBarHoverHeight = 48.0f;
constexpr float kBarFadeTime = 0.15f;

void redraw_now(App* app) {
    if (app->view) kit_view_redraw(app->view);
}

// What an update changed in the history, on screen: a line that changed in place is redrawn with
// the next tick; a new one at once, and unless it took an unfinished line's place it slides in
// from below and the view returns to the newest line.
void show_change(App* app, int change) {
    if (change == kIntakeNothing) return;
    app->redraw_needed = 1;
    sync_view_size(app);
    if (change == kIntakeUpdated) return;
    if (change == kIntakeAppended) {
        app->slide_offset = kSlideStart;
        app->scroll_offset = 0;
    }
    redraw_now(app);
}

void on_intake(void* ctx, const LineUpdate*, int change, const char*) { show_change((App*)ctx, change); }

void step_pending_start(App* app) {
    if (!app->recognition_pending) return;
    RecognitionState* st = pipeline_state();
    if (st->started.load()) {
        app->recognition_running = 1;
        app->recognition_pending = 0;
        set_translation(app->config.translate);  // the start cleared the pipeline's flag
        app->redraw_needed = 1;
    } else if (!st->starting.load()) {
        app->recognition_pending = 0;  // the start failed; the pipeline logged why
        app->redraw_needed = 1;
    }
}

float decay(float value, float dt, float tau) {
    float k = 1.0f - dt / tau;
    return (k > 0 ? k : 0) * value;
}

void step_animations(App* app, float dt) {
    if (app->slide_offset > 0.2f) {
        app->slide_offset = decay(app->slide_offset, dt, kSlideTau);
        if (app->slide_offset < 0.2f) app->slide_offset = 0;
        app->redraw_needed = 1;
    } else {
        app->slide_offset = 0;
    }
    if (app->scroll_offset > 0) {
        app->scroll_idle += dt;
        if (app->scroll_idle > kScrollHold) {
            app->scroll_offset = decay(app->scroll_offset, dt, kScrollTau);
            if (app->scroll_offset < 0.5f) app->scroll_offset = app->scroll_idle = 0;
            app->redraw_needed = 1;
        }
    }
}

void step_pointer(App* app, float dt, const OverlayPointer* p) {
    int inside = overlay_pointer_over(p) && !overlay_pointer_frozen_outside(p);
    float lx = (float)(p->x - p->window.x), ly = (float)(p->y - p->window.y);
    if (inside != app->cursor_inside) {
        app->cursor_inside = inside;
        if (!inside) app->hover_button = -1;
        app->redraw_needed = 1;
    }
    if (inside) {
        int k = bar_hit_test(app, lx, ly);
        if (k != app->hover_button) {
            app->hover_button = k;
            redraw_now(app);
        }
    }
    int bar_hover = inside && ly <= kBarHoverHeight;
    if (bar_hover != app->bar_hover) {
        app->bar_hover = bar_hover;
        app_log("[ui] 控制条悬停=%d passthru->%d", bar_hover, !bar_hover);
        if (!app->interactive) {
            OverlayState* os = overlay_state();
            os->mouse_passthru = !bar_hover;
            if (os->native) {
                kit_window_passthrough(os->native, os->mouse_passthru);
                kit_window_raise(os->native);
            }
        }
    }
    float target = (app->interactive || app->cursor_inside) ? 1.0f : 0.0f;
    if (app->bar_fade != target) {
        float step = dt / kBarFadeTime;
        if (app->bar_fade < target)
            app->bar_fade = app->bar_fade + step > target ? target : app->bar_fade + step;
        else
            app->bar_fade = app->bar_fade - step < target ? target : app->bar_fade - step;
        app->redraw_needed = 1;
    }
}

void step_restart(App* app) {
    if (!app->restart_requested) return;
    app->restart_requested = 0;
    if (app->recognition_running) pipeline_stop();
    app->recognition_running = 0;
    app->last_line_id = 0;
    set_asr_lang(app->config.asr_lang);
    set_punct(app->config.punct);
    set_trans_lang(app->config.trans_lang);
    recognition_request_start(app);
    set_translation(app->config.translate);
    app->redraw_needed = 1;
}

// The dialogs' share of the tick: their top strips drag them, then the visible ones tick.
void step_dialogs(App* app) {
    bool settings = settings_visible(app->settings_dlg), guide = guide_visible(app->guide);
    bool about = about_visible(app->about_dlg);
    KitWindow* windows[3];
    int count = 0;
    if (settings && settings_window(app->settings_dlg)) windows[count++] = settings_window(app->settings_dlg);
    if (guide && guide_window(app->guide)) windows[count++] = guide_window(app->guide);
    if (about && about_window(app->about_dlg)) windows[count++] = about_window(app->about_dlg);
    if (count > 0) dialog_drag(windows, count);
    if (settings) settings_tick(app->settings_dlg);
    if (guide) guide_tick(app->guide);
}

// A move or resize of the overlay reaches the settings file once it has ended (the button up, no
// drag of ours under way), so a program that is killed later keeps it.
void step_keep_window(App* app, const OverlayPointer* p) {
    OverlayState* os = overlay_state();
    if (!os->native || !p->valid || !p->window_valid || p->left_down || os->moving || os->resizing) return;
    const KitRect& r = p->window;
    AppConfig& cfg = app->config;
    if (r.width <= 0 || r.height <= 0 || (r.x == cfg.x && r.y == cfg.y && r.width == cfg.w && r.height == cfg.h))
        return;
    cfg.x = r.x;
    cfg.y = r.y;
    cfg.w = r.width;
    cfg.h = r.height;
    config_save(&cfg);
}

// What the overlay says at its foot while settings or transcripts do not reach their files.
const char* storage_notice() {
    bool settings = config_save_failing(), transcripts = transcript_failing();
    // Installed, the files live in the user's folders, not beside the program.
    if (settings && transcripts) return ui_text(plat_installed() ? kUiNoticeSaveBothUser : kUiNoticeSaveBothProgram);
    if (settings) return ui_text(kUiNoticeSaveSettings);
    if (transcripts) return ui_text(kUiNoticeSaveTranscripts);
    return nullptr;
}

void step_notice(App* app) {
    const char* notice = storage_notice();
    if (!notice) notice = app_models_notice(app);
    if (!notice) notice = app->export_notice;
    if (notice == app->notice) return;
    const char* was = app->notice;
    app->notice = notice;
    if (notice)
        app_log("[ui] 提示：%s", notice);
    else
        app_log("[ui] 提示已撤下：%s", was);
    app->redraw_needed = 1;
}

void step_timer_period(App* app) {
    uint32_t period = (app->cursor_inside || app->bar_hover || app->slide_offset > 0 || app->scroll_offset > 0)
                          ? kTickFastMs
                          : kTickSlowMs;
    OverlayState* os = overlay_state();
    if (period == os->timer_ms) return;
    os->timer_ms = period;
    if (os->timer) kit_timer_period(os->timer, period);
}
}  // namespace

void app_take_update(App* app, const LineUpdate* update) {
    show_change(app, pipeline_intake_update(app, update, nullptr));
}

void app_tick_at(App* app, float dt, const OverlayPointer* pointer) {
    step_pending_start(app);
    // While idle the tick takes everything waiting: sources deliver 16,000 samples a second, so
    // a chunk a tick would leave the meter seconds behind and the rings overflowing. Once the
    // worker runs, the audio is its own.
    bool idle = !app->recognition_running && !pipeline_state()->started.load();
    audio_relaxed.store(idle, std::memory_order_relaxed);
    if (app->sources.main_open && idle) {
        int16_t scratch[kAudioMaxRead];
        while (audio_read(scratch, kAudioMaxRead) == kAudioMaxRead) {
        }
    }
    if (app->recognition_running) pipeline_intake_take(app, on_intake, app);
    overlay_level_step(app, audio_level_db.load(), dt);
    step_animations(app, dt);
    sync_view_size(app);
    step_pointer(app, dt, pointer);
    step_keep_window(app, pointer);
    app_step_export(app, dt);
    step_notice(app);
    step_dialogs(app);
    app_instance_serve(app);
    app_step_models(app, dt);
    step_restart(app);
    if (app->start_requested && app->sources.main_open) {
        app->start_requested = 0;
        recognition_request_start(app);
    }
    app_step_hint(app, dt);
    step_timer_period(app);
    if (app->redraw_needed) {
        app->redraw_needed = 0;
        redraw_now(app);
    }
}

void app_tick(App* app, float dt) {
    OverlayPointer p;
    overlay_read_pointer(&p);
    app_tick_at(app, dt, &p);
}
