/*
 * Finds the punctuation model, creates a restorer from it and adds punctuation to final texts. The
 * restorer lives in the RecognizerInstance, and `punct` and `punct_enabled` together give three
 * states: loaded, absent but loadable, and given up. Prepare sets the first or the last, the idle
 * check moves loaded to loadable, and restore loads again on demand or gives up when that fails.
 * Without a restorer the text simply stays as it was.
 */
#include "asr/punct.h"

#include <cstdio>
#include <cstdlib>

#include "asr/model_check.h"
#include "asr/sherpa_api.h"
#include "asr/sherpa_engine.h"
#include "base/app_log.h"
#include "base/env.h"
#include "base/text_utf8.h"
#include "platform/platform.h"

namespace {
constexpr const char* kPunctDefaultDir = "models/punct-ct-transformer-zh-en-int8";
constexpr const char* kPunctFiles[] = {"model.int8.onnx", "model.onnx"};
constexpr size_t kPathCap = 1600;

// Null when the library refused the model or threw.
void* create_restorer(const char* path) {
    char why[512];
    // The file is checked before the runtime sees it, so a bad model is refused here with a reason
    // in the log.
    if (!model_check_punct(path, why, sizeof why)) {
        app_log("[asr] 标点模型文件有误：%s", why);
        return nullptr;
    }
    SherpaPunctConfig config = {};
    config.ct_transformer = path;
    config.num_threads = 1;
    config.debug = 0;
    config.provider = "cpu";
    void* punct = nullptr;
    if (asr_sherpa_call([&] { punct = g_sherpa.create_punct(&config); })) return punct;
    app_log("[asr] 标点模型创建时运行时库抛出异常");
    return nullptr;
}

// Load of the restorer; null when there is none.
void* load() {
    if (!asr_sherpa_has_punct()) {
        app_log("[asr] 运行时库没有标点接口，跳过标点");
        return nullptr;
    }
    char path[kPathCap];
    if (!punct_model_path(path, sizeof path)) {
        app_log("[asr] 标点模型缺失（%s），本次不加标点；可在引导窗点“下载缺失文件”补装", kPunctDefaultDir);
        return nullptr;
    }
    uint64_t t0 = plat_tick_ms();
    void* punct = create_restorer(path);
    if (!punct) {
        app_log("[asr] 标点模型加载失败：%s", path);
        return nullptr;
    }
    app_log("[asr] 标点模型就绪（%llu ms）：%s", (unsigned long long)(plat_tick_ms() - t0), path);
    return punct;
}
}  // namespace

bool punct_model_path(char* out, size_t cap) {
    // TQ_PUNCT_DIR replaces the default folder but is searched the same way, first as written and
    // then under the data folder.
    const char* env = env_text("TQ_PUNCT_DIR");
    const char* folder = env ? env : kPunctDefaultDir;
    char dir[1024];
    char under_dir[kPathCap];
    bool have_dir = plat_home_dir(kPlatHomeData, dir, sizeof dir) == kPlatOk &&
                    model_path_join(under_dir, sizeof under_dir, dir, folder);
    char path[kPathCap];
    // The file name outranks the place: model.int8.onnx in the data folder is taken before
    // model.onnx in the folder as written.
    for (const char* name : kPunctFiles) {
        bool found = model_path_join(path, sizeof path, folder, name) && model_file_opens(path);
        if (!found && have_dir) found = model_path_join(path, sizeof path, under_dir, name) && model_file_opens(path);
        if (found) {
            text_copy(out, cap, path);
            return true;
        }
    }
    text_copy(out, cap, "");
    return false;
}

bool punct_model_present() {
    char path[kPathCap];
    return punct_model_path(path, sizeof path);
}

uint64_t asr_punct_idle_limit_s() { return (uint64_t)env_clamped("TQ_PUNCT_IDLE_S", 120, 5, 3600); }

void asr_punct_prepare(RecognizerInstance* inst) {
    inst->punct_enabled = 1;
    inst->punct = load();
    inst->punct_last_used = plat_tick_ms();
    // Clearing the flag keeps asr_punct_restore from searching and loading again at each final.
    if (!inst->punct) inst->punct_enabled = 0;
}

void asr_punct_idle_check(RecognizerInstance* inst) {
    if (!inst->punct) return;
    uint64_t limit = asr_punct_idle_limit_s();
    // The limit is in seconds and the tick in milliseconds, so the default of 120 releases after
    // 120000 ms without use.
    if (plat_tick_ms() - inst->punct_last_used < limit * 1000) return;
    g_sherpa.destroy_punct(inst->punct);
    // `punct_enabled` stays 1, which is what lets the next final load the model again.
    inst->punct = nullptr;
    app_log("[asr] 标点会话空闲释放（%llu s 未用），下次定稿再懒加载", (unsigned long long)limit);
}

void asr_punct_restore(RecognizerInstance* inst, char* text, size_t cap) {
    if (!text[0]) return;
    if (!inst->punct) {
        if (!inst->punct_enabled) return;
        inst->punct = load();
        if (!inst->punct) {
            inst->punct_enabled = 0;
            return;
        }
    }
    uint64_t t0 = plat_tick_ms();
    // Stamped before the call, so the idle time counts from the start of the last use.
    inst->punct_last_used = t0;
    const char* out = nullptr;
    if (!asr_sherpa_call([&] { out = g_sherpa.add_punct(inst->punct, text); })) out = nullptr;
    if (!out) return;
    // An empty answer leaves the recognised text untouched but still has to be freed below.
    if (out[0]) {
        text_copy(text, cap, out);
        app_log("[asr] 标点 +%llu ms 定稿：%s", (unsigned long long)(plat_tick_ms() - t0), text);
    }
    // `out` belongs to the library, so it is freed only after the copy and the log line. The entry
    // may be unresolved, hence the test.
    if (g_sherpa.free_punct_text) g_sherpa.free_punct_text(out);
}

void asr_punct_release(RecognizerInstance* inst) {
    if (!inst->punct) return;
    g_sherpa.destroy_punct(inst->punct);
    inst->punct = nullptr;
}
