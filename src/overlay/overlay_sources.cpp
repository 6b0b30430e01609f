// Choosing the audio sources: system sound, system sound with the microphone, or one application.
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "base/text_utf8.h"
#include "overlay/overlay.h"

namespace {
enum SourceMode { kSourceSystem = 0, kSourceSystemMic = 1, kSourceApp = 2 };

int find_app(const SoundingApp* list, int count, const char* name) {
    for (int i = 0; i < count; ++i)
        if (strcmp(list[i].name, name) == 0) return i;
    return -1;
}
}  // namespace

int source_next(int mode, const char* app, const SoundingApp* list, int count, char* out_app) {
    text_copy(out_app, 64, app);
    int found = find_app(list, count, app);
    if (mode == kSourceSystem) return kSourceSystemMic;
    if (mode == kSourceSystemMic) {
        if (count == 0) return kSourceSystem;
        text_copy(out_app, 64, list[found < 0 ? 0 : (found + 1) % count].name);
        return kSourceApp;
    }
    if (found >= 0 && found + 1 < count) {
        text_copy(out_app, 64, list[found + 1].name);
        return kSourceApp;
    }
    return kSourceSystem;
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

void cycle_source(Overlay* app) {
    SoundingApp list[kAppListCap];
    int count = audio_list_sounding_apps(list, kAppListCap);
    if (count < 0) count = 0;
    char name[64];
    app->config.src_mode = source_next(app->config.src_mode, app->config.src_app, list, count, name);
    text_copy(app->config.src_app, sizeof app->config.src_app, name);
    select_sources(app);
    config_save(&app->config);
}
