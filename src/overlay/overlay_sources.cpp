// The audio sources as the overlay offers them (system sound, with the microphone, one
// application) and names them, and its requests of the audio selection, which opens them.
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "audio/audio_select.h"
#include "base/text_utf8.h"
#include "base/ui_text.h"
#include "overlay/overlay.h"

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
    if (app_mode && chosen[0] && audio_select_find(list, count, chosen) < 0) {
        snprintf(label, sizeof label, ui_text(kUiSrcOnlySilent), chosen);
        add(kSourceApp, chosen, label, true);
    }
    return n;
}

void overlay_source_label(const Overlay* app, int standing_in, char* out, size_t cap) {
    char text[160];
    const AudioSelection& sel = app->sources;
    if (sel.mode == kSourceSystemMic)
        snprintf(text, sizeof text, "%s", ui_text(kUiSrcSystemMic));
    else if (sel.mode == kSourceApp && standing_in)
        snprintf(text, sizeof text, ui_text(kUiSrcOnlyStandIn), sel.app);
    else if (sel.mode == kSourceApp)
        snprintf(text, sizeof text, ui_text(kUiSrcOnly), sel.app);
    else
        snprintf(text, sizeof text, "%s", ui_text(kUiSrcSystem));
    text_copy_whole(out, cap, text);
}

void select_sources(Overlay* app) {
    AppConfig& cfg = app->config;
    audio_select_apply(&app->sources, cfg.src_mode, cfg.src_app, sizeof cfg.src_app);
    app->redraw_needed = 1;
}

void overlay_choose_source(Overlay* app, const SourceChoice* choice) {
    app->config.src_mode = choice->mode;
    if (choice->mode == kSourceApp) text_copy(app->config.src_app, sizeof app->config.src_app, choice->app);
    if (app->apply_settings) app->apply_settings(app);  // the sources, as the settings dialog's do
    config_save(&app->config);
}
