// Choosing the audio sources: system sound, system sound with the microphone, or one application.
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "base/text_utf8.h"
#include "base/ui_text.h"
#include "overlay/overlay.h"

namespace {
int find_app(const SoundingApp* list, int count, const char* name) {
    for (int i = 0; i < count; ++i)
        if (strcmp(list[i].name, name) == 0) return i;
    return -1;
}
}  // namespace

int overlay_source_choices(int mode, const char* chosen, const SoundingApp* list, int count, SourceChoice* out,
                           int cap) {
    int n = 0;
    auto add = [&](int m, const char* name, const char* label, bool current) {
        if (n == cap) return;
        SourceChoice& c = out[n++];
        c.mode = m;
        text_copy_whole(c.app, sizeof c.app, name);
        text_copy_whole(c.label, sizeof c.label, label);
        c.current = current ? 1 : 0;
    };
    bool app_mode = mode == kSourceApp;
    add(kSourceSystem, "", ui_text(kUiSrcSystem), !app_mode && mode != kSourceSystemMic);
    add(kSourceSystemMic, "", ui_text(kUiSrcSystemMic), mode == kSourceSystemMic);
    char label[96];
    for (int i = 0; i < count; ++i) {
        snprintf(label, sizeof label, ui_text(kUiSrcOnly), list[i].name);
        add(kSourceApp, list[i].name, label, app_mode && strcmp(list[i].name, chosen) == 0);
    }
    // The chosen application stays on the list while it is silent, and says so.
    if (app_mode && chosen[0] && find_app(list, count, chosen) < 0) {
        snprintf(label, sizeof label, ui_text(kUiSrcOnlySilent), chosen);
        add(kSourceApp, chosen, label, true);
    }
    return n;
}

void overlay_source_label(const Overlay* app, int standing_in, char* out, size_t cap) {
    char text[160];
    if (app->applied_src_mode == kSourceSystemMic)
        snprintf(text, sizeof text, "%s", ui_text(kUiSrcSystemMic));
    else if (app->applied_src_mode == kSourceApp && standing_in)
        snprintf(text, sizeof text, ui_text(kUiSrcOnlyStandIn), app->applied_src_app);
    else if (app->applied_src_mode == kSourceApp)
        snprintf(text, sizeof text, ui_text(kUiSrcOnly), app->applied_src_app);
    else
        snprintf(text, sizeof text, "%s", ui_text(kUiSrcSystem));
    text_copy_whole(out, cap, text);
}

void select_sources(Overlay* app) {
    AppConfig& cfg = app->config;
    app->audio_open = 0;
    app->mic_open = 0;
    audio_close_all();
    audio_level_db.store(-96.0f);
    if (cfg.src_mode == kSourceSystemMic) {
        app->audio_open = audio_open("wasapi", nullptr);
        app->mic_open = audio_open("wasapi-mic", nullptr) ? 1 : 0;  // opened even without system sound
    } else if (cfg.src_mode == kSourceApp) {
        app->app_count = audio_list_sounding_apps(app->app_list, kAppListCap);
        if (app->app_count < 0) app->app_count = 0;
        // Without a choice the first one playing is chosen; a choice is kept even while that
        // application is silent, and the source records the system sound until it plays.
        if (!cfg.src_app[0] && app->app_count > 0) text_copy(cfg.src_app, sizeof cfg.src_app, app->app_list[0].name);
        app->app_index = find_app(app->app_list, app->app_count, cfg.src_app);
        if (cfg.src_app[0]) {
            char target[80];
            snprintf(target, sizeof target, "name:%s", cfg.src_app);
            app->audio_open = audio_open("wasapi-app", target) ? 1 : 0;  // no fallback when it fails
        } else {
            app->audio_open = audio_open("wasapi", nullptr);
        }
    } else {
        app->audio_open = audio_open("wasapi", nullptr);
    }
    app->applied_src_mode = cfg.src_mode;
    text_copy(app->applied_src_app, sizeof app->applied_src_app, cfg.src_app);
    app->redraw_needed = 1;
}

void overlay_choose_source(Overlay* app, const SourceChoice* choice) {
    app->config.src_mode = choice->mode;
    if (choice->mode == kSourceApp) text_copy(app->config.src_app, sizeof app->config.src_app, choice->app);
    select_sources(app);
    config_save(&app->config);
}
