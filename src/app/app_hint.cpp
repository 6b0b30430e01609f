// What the overlay says while it has no line to show: the first thing that stands between the
// user and subtitles, and what to do about it. The hint never says it waits for sound unless
// recognition runs and listens.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "audio/audio.h"
#include "base/text_utf8.h"
#include "base/ui_text.h"
#include "pipeline/pipeline.h"
#include "platform/platform.h"
#include "update/catalog_local.h"

namespace {
constexpr float kFactsPeriod = 1.0f;  // seconds between two looks at the model folders

// The reasons a start fails for, as the recogniser and the pipeline write them (in Chinese, the
// words of the log): the hint gives a known one in the language shown, what follows it unchanged.
// An engine's words the table does not hold are shown as they are in Chinese; in another language
// the hint says the model cannot be opened, and the log has the engine's words.
constexpr UiText kStartReasons[] = {
    kUiReasonModelMissing,   kUiReasonRecognizerFailed,
    kUiReasonNoEnabledModel, kUiReasonBilingualOff,
    kUiReasonZhOff,          kUiReasonEnOff,
    kUiReasonNoUsableModel,  kUiReasonNoRuntime,
    kUiReasonNoBackend,      kUiReasonCannotOpen,
    kUiReasonNoThread,
};

void shown_reason(const char* reason, char* out, size_t cap) {
    for (UiText id : kStartReasons) {
        const char* words = ui_text_in(kUiLangZh, id);
        size_t n = strlen(words);
        if (strncmp(reason, words, n) == 0) {
            snprintf(out, cap, "%s%s", ui_text(id), reason + n);
            return;
        }
    }
    text_copy(out, cap, ui_lang() == kUiLangZh ? reason : ui_text(kUiReasonCannotOpen));
}

void no_sound(const AppHintFacts* f, char* out, size_t cap) {
    if (f->app_mode)
        snprintf(out, cap, ui_text(kUiHintNoAppSound), f->app_name);
    else
        snprintf(out, cap, "%s", ui_text(kUiHintNoSystemSound));
}
}  // namespace

void app_hint_text(const AppHintFacts* f, char* out, size_t cap) {
    if (f->running && f->audio_failing) {
        no_sound(f, out, cap);  // it would wait for sound that cannot come
    } else if (f->running) {
        if (f->app_stand_in)
            snprintf(out, cap, ui_text(kUiHintStandIn), f->app_name);
        else
            snprintf(out, cap, "%s", ui_text(kUiHintWaiting));
    } else if (f->starting) {
        snprintf(out, cap, "%s", ui_text(kUiHintLoading));
    } else if (!f->models_ready) {
        snprintf(out, cap, ui_text(kUiHintNoModel), f->models_dir);
    } else if (f->start_error[0]) {
        char reason[512];
        shown_reason(f->start_error, reason, sizeof reason);
        snprintf(out, cap, ui_text(kUiHintLoadFailed), reason);
    } else if (!f->audio_open) {
        no_sound(f, out, cap);
    } else {
        snprintf(out, cap, "%s", ui_text(kUiHintNotStarted));
    }
}

void app_step_hint(App* app, float dt) {
    AppHintFacts f{};
    // The model folders are looked at once a second (file tests); everything else every tick.
    app->hint_timer -= dt;
    if (app->hint_timer <= 0) {
        app->hint_timer = kFactsPeriod;
        app->hint_models_ready = models_ready() ? 1 : 0;
    }
    const RecognitionState* s = pipeline_state();
    f.running = app->recognition_running;
    f.starting = app->recognition_pending || s->starting;
    f.models_ready = app->hint_models_ready;
    f.audio_open = app->sources.main_open;
    f.audio_failing = audio_sources_failing();
    f.app_mode = app->sources.mode == kSourceApp;
    f.app_stand_in = f.app_mode && audio_app_standing_in.load();
    f.app_name = app->sources.app;
    char dir[1024], models[1100];
    if (plat_home_dir(kPlatHomeData, dir, sizeof dir) != kPlatOk) dir[0] = 0;
    snprintf(models, sizeof models, "%s/models", dir);
    f.models_dir = models;
    EngineError failed = {};
    if (!f.running && !f.starting) pipeline_start_failed(&failed);
    f.start_error = failed.message;
    char text[1600], hint[kHintCap];
    app_hint_text(&f, text, sizeof text);
    text_copy_whole(hint, sizeof hint, text);  // a long folder is cut between characters
    if (strcmp(hint, app->hint) != 0) {
        text_copy(app->hint, sizeof app->hint, hint);
        app->redraw_needed = 1;
    }
}
