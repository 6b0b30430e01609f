// The model files while the program runs: a cheap look at their sizes and dates every two
// seconds; a change that has settled reloads the engines (a restart of a running recognition, a
// new start after a failed one, the translation engine's next opening at once). And the overlay's
// notice while an engine cannot load its model.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/app.h"
#include "base/app_log.h"
#include "base/env.h"
#include "base/ui_text.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_translator.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr float kWatchPeriod = 2.0f;  // seconds between two looks
constexpr int kWatchDepth = 4;        // folders below "models" that are entered
constexpr uint64_t kFnvBasis = 1469598103934665603ull, kFnvPrime = 1099511628211ull;

uint64_t mix(uint64_t h, const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kFnvPrime;
    return h;
}

bool ends_with(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Files in the order the folder gives them; the sum of their hashes does not depend on it.
uint64_t walk(const fs::path& dir, int depth) {
    uint64_t sum = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        const fs::path& p = it->path();
        if (it->is_directory(e)) {
            if (depth < kWatchDepth) sum += walk(p, depth + 1);
            continue;
        }
        std::string name = p.string();
        // A download in progress writes these, and a manifest check deletes the version markers;
        // a finished file appears under its own name.
        if (ends_with(name, ".part") || ends_with(name, ".chunk") || ends_with(name, ".tqver") ||
            !it->is_regular_file(e))
            continue;
        uintmax_t size = it->file_size(e);
        if (e) continue;
        auto stamp = it->last_write_time(e).time_since_epoch().count();
        uint64_t h = mix(kFnvBasis, name.data(), name.size());
        h = mix(h, &size, sizeof size);
        h = mix(h, &stamp, sizeof stamp);
        sum += h;
    }
    return sum;
}

}  // namespace

uint64_t app_models_signature(const char* models_dir) {
    std::error_code ec;
    if (!fs::is_directory(models_dir, ec)) return 0;
    return walk(models_dir, 0) + 1;  // an empty folder differs from none
}

namespace {
// The program's "models" folder and the model folders the environment names instead.
uint64_t models_now() {
    char dir[1024], models[1100];
    if (plat_program_dir(dir, sizeof dir) != kPlatOk) dir[0] = 0;
    snprintf(models, sizeof models, "%s/models", dir);
    uint64_t sig = app_models_signature(models);
    for (const char* name : {"TQ_MODEL_DIR", "TQ_MODEL_ZH", "TQ_MODEL_EN", "TQ_PUNCT_DIR", "TQ_MT_DIR"}) {
        const char* named = env_text(name);
        if (named) sig = sig * kFnvPrime + app_models_signature(named);
    }
    return sig;
}
}  // namespace

void app_step_models(App* app, float dt) {
    app->models_timer -= dt;
    if (app->models_timer > 0) return;
    app->models_timer = kWatchPeriod;
    uint64_t sig = models_now();
    bool settled = app->models_seen && sig == app->models_last;
    app->models_last = sig;
    if (!app->models_seen) {
        app->models_seen = 1;
        app->models_acted = sig;
        return;
    }
    if (!settled || sig == app->models_acted) return;  // still changing, or nothing new
    app->models_acted = sig;
    app_log("[ui] 模型文件有变化，重新载入模型");
    pipeline_translator_retry_soon();
    if (app->recognition_running)
        app->restart_requested = 1;
    else if (!app->recognition_pending && app->config.onboard_done)
        recognition_request_start(app);  // a start that failed for want of a model tries again
}

const char* app_models_notice_for(const AppModelFacts* f) {
    if (f->start_failed && f->has_lines) return ui_text(kUiNoticeAsrStopped);
    if (f->running && f->translating && f->mt_failing) return ui_text(kUiNoticeMtPaused);
    return nullptr;
}

const char* app_models_notice(App* app) {
    AppModelFacts f{};
    EngineError failed;
    f.running = app->recognition_running;
    f.start_failed = !app->recognition_running && !app->recognition_pending && pipeline_start_failed(&failed);
    f.has_lines = app->history_count > 0;
    f.translating = app->config.translate;
    f.mt_failing = pipeline_translator_open_failing();
    return app_models_notice_for(&f);
}
