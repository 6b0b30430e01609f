// Choosing the audio sources for a mode and an application, and what was applied.
#include "audio/audio_select.h"

#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "base/text_utf8.h"

namespace {
void close_sources(AudioSelection* sel) {
    sel->main_open = 0;
    sel->mic_open = 0;
    audio_close_all();
    audio_level_db.store(-96.0f);
}
}  // namespace

int audio_select_find(const SoundingApp* list, int count, const char* name) {
    for (int i = 0; i < count; ++i)
        if (strcmp(list[i].name, name) == 0) return i;
    return -1;
}

bool audio_select_differs(const AudioSelection* sel, int mode, const char* app) {
    return mode != sel->mode || strcmp(app, sel->app) != 0;
}

void audio_select_apply(AudioSelection* sel, int mode, char* app, size_t cap) {
    close_sources(sel);
    if (mode == kSourceSystemMic) {
        sel->main_open = audio_open("wasapi", nullptr);
        sel->mic_open = audio_open("wasapi-mic", nullptr) ? 1 : 0;  // opened even without system sound
    } else if (mode == kSourceApp) {
        sel->app_count = audio_list_sounding_apps(sel->apps, kAudioMaxApps);
        if (sel->app_count < 0) sel->app_count = 0;
        // Without a choice the first one playing is chosen; a choice is kept even while that
        // application is silent, and the source records the system sound until it plays.
        if (!app[0] && sel->app_count > 0) text_copy(app, cap, sel->apps[0].name);
        sel->app_index = audio_select_find(sel->apps, sel->app_count, app);
        if (app[0]) {
            char target[80];
            snprintf(target, sizeof target, "name:%s", app);
            sel->main_open = audio_open("wasapi-app", target) ? 1 : 0;  // no fallback when it fails
        } else {
            sel->main_open = audio_open("wasapi", nullptr);
        }
    } else {
        sel->main_open = audio_open("wasapi", nullptr);
    }
    sel->mode = mode;
    text_copy(sel->app, sizeof sel->app, app);
}

void audio_select_close(AudioSelection* sel) { close_sources(sel); }
