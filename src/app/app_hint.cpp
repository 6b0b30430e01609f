// What the overlay says while it has no line to show: the first thing that stands between the
// user and subtitles, and what to do about it. The hint never says it waits for sound unless
// recognition runs and listens.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "audio/audio.h"
#include "base/text_utf8.h"
#include "pipeline/pipeline.h"
#include "platform/platform.h"
#include "update/catalog_local.h"

namespace {
constexpr float kFactsPeriod = 1.0f;  // seconds between two looks at the model folders
}  // namespace

void app_hint_text(const AppHintFacts* f, char* out, size_t cap) {
    if (f->running) {
        if (f->app_stand_in)
            snprintf(out, cap, "“%s”没有在播放，正在识别系统声音", f->app_name);
        else
            snprintf(out, cap, "等待声音…");
    } else if (f->starting) {
        snprintf(out, cap, "正在加载识别模型…");
    } else if (!f->models_ready) {
        snprintf(out, cap, "没有识别模型\n右键菜单“资源与运行库…”可下载，或放入 %s", f->models_dir);
    } else if (f->start_error[0]) {
        snprintf(out, cap, "识别模型加载失败：%s\n可在“资源与运行库…”重新下载，详见日志", f->start_error);
    } else if (!f->audio_open) {
        if (f->app_mode)
            snprintf(out, cap, "无法接入“%s”的声音\n请在设置中换一个音源", f->app_name);
        else
            snprintf(out, cap, "无法接入系统声音\n请检查声音服务是否在运行");
    } else {
        snprintf(out, cap, "识别尚未开始\n右键菜单“资源与运行库…”→“开始使用”");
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
    f.audio_open = app->audio_open;
    f.app_mode = app->applied_src_mode == kSourceApp;
    f.app_stand_in = f.app_mode && audio_app_standing_in.load();
    f.app_name = app->applied_src_app;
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
