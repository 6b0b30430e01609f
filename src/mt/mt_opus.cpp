#include "mt/mt_opus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "base/app_log.h"
#include "base/config.h"
#include "base/env.h"
#include "base/text_utf8.h"
#include "mt/mt_decode.h"
#include "platform/platform.h"

namespace {
const char* or_auto(const char* lang) { return lang ? lang : "auto"; }

// A thread count from the environment; below 1 becomes 1, and the top is bounded so a typing
// slip cannot ask the runtime for millions of threads.
int env_threads(const char* name, int fallback) { return (int)env_clamped(name, fallback, 1, 1024); }

// At least a quarter of the characters are lead bytes of U+4000..U+9FFF (common ideographs).
bool mostly_chinese(const char* text) {
    size_t chars = 0, cjk = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p; ++p) {
        if ((*p & 0xC0) != 0x80) ++chars;
        if (*p >= 0xE4 && *p <= 0xE9) ++cjk;
    }
    return chars > 0 && 4 * cjk >= chars;
}

MtDirection* choose_direction(OpusMtEngine* e, const char* text) {
    if (strcmp(e->target, "en") == 0) return &e->zh_en;
    if (strcmp(e->target, "zh") == 0) return &e->en_zh;
    if (strcmp(e->source, "zh") == 0) return &e->zh_en;
    if (strcmp(e->source, "en") == 0) return &e->en_zh;
    return mostly_chinese(text) ? &e->zh_en : &e->en_zh;
}

void release_sessions(MtDirection* d) {
    if (!d->encoder && !d->decoder) return;
    const OrtFns* api = mt_ort_api();  // bound, since the sessions exist
    if (d->encoder) api->ReleaseSession(d->encoder);
    if (d->decoder) api->ReleaseSession(d->decoder);
    d->encoder = d->decoder = nullptr;
    mt_step_outputs_release(&d->step_outputs);
}

// Drops the sessions so the direction is loaded afresh when it is next used; the piece table
// and vocabulary stay until that load replaces them.
void direction_reset(MtDirection* d) {
    release_sessions(d);
    d->decoder_inputs.clear();
    d->tried = d->ready = false;
}

void list_decoder_inputs(MtDirection* d) {
    const OrtFns* api = mt_ort_api();
    OrtAllocator* allocator = nullptr;
    size_t count = 0;
    if (mt_ort_failed(api->GetAllocatorWithDefaultOptions(&allocator)) ||
        mt_ort_failed(api->SessionGetInputCount(d->decoder, &count)))
        return;
    for (size_t i = 0; i < count; ++i) {
        char* name = nullptr;
        if (mt_ort_failed(api->SessionGetInputName(d->decoder, i, allocator, &name))) name = nullptr;
        d->decoder_inputs.push_back(mt_decoder_input(name ? name : ""));
        if (name) mt_ort_failed(api->AllocatorFree(allocator, name));
    }
}

bool direction_load(MtDirection* d) {
    std::string spm_path = d->folder + "/source.spm", vocab_path = d->folder + "/vocab.json";
    if (spm_load(&d->spm, spm_path.c_str()) != kOk) {
        app_log("[mt] 缺少 %s", spm_path.c_str());
        return false;
    }
    if (vocab_load(&d->vocab, vocab_path.c_str()) != kOk) {
        app_log("[mt] 缺少 %s", vocab_path.c_str());
        return false;
    }
    d->label_id = d->label ? mt_index_value(&d->vocab.token_ids, d->label, -1) : -1;
    MtSessionSettings s = mt_session_settings();
    d->encoder = mt_ort_session_create((d->folder + "/onnx/encoder.onnx").c_str(), s.encoder_threads, s.encoder_arena);
    if (!d->encoder) return false;
    d->decoder = mt_ort_session_create((d->folder + "/onnx/decoder.onnx").c_str(), s.decoder_threads, s.decoder_arena);
    if (!d->decoder) return false;
    list_decoder_inputs(d);
    d->ready = true;
    return true;
}

std::string model_folder(const char* root, const char* group, const char* name) {
    if (model_disabled(group)) return std::string();
    return std::string(root) + "/" + name;
}

// Called inside a catch block: a C++ exception from the engine's work (the runtime, the
// standard library running out of memory) becomes a log line and kErrEngineFault with `message`,
// so nothing is thrown past the engine's table.
int caught(EngineError* err, const char* where, const char* message) {
    const char* what = "unknown";
    try {
        throw;
    } catch (const std::exception& x) {
        what = x.what();
    } catch (...) {
    }
    app_log("[mt] %s时抛出异常：%s", where, what);
    return engine_error(err, kErrEngineFault, "%s", message);
}

int open_instance(void** handle, const MtOpenRequest* request) {
    OpusMtEngine* e = new (std::nothrow) OpusMtEngine();
    if (!e) return kErrEngineFault;
    std::unique_ptr<OpusMtEngine> owner(e);  // freed when a folder string cannot be built
    e->source = or_auto(request ? request->source : nullptr);
    e->target = or_auto(request ? request->target : nullptr);
    // Without a folder named, the models are the data folder's, wherever the program was started.
    const char* root = getenv("TQ_MT_DIR");
    char models[1100];
    if (!root || !*root) {
        char dir[1024];
        bool found = plat_home_dir(kPlatHomeData, dir, sizeof dir) == kPlatOk;
        snprintf(models, sizeof models, "%s%s", found ? dir : "", found ? "/models" : "models");
        root = models;
    }
    e->zh_en.folder = model_folder(root, "mt_zh_en", "opus-mt-zh-en");
    e->en_zh.folder = model_folder(root, "mt_en_zh", "opus-mt-en-zh");
    // The en>zh model writes several Chinese varieties; this label asks for simplified Mandarin.
    e->en_zh.label = ">>cmn_Hans<<";
    *handle = owner.release();
    return kOk;
}

int opus_open(void** handle, const MtOpenRequest* request, EngineError* err) {
    try {
        return open_instance(handle, request);
    } catch (...) {
        return caught(err, "打开", "翻译引擎打开失败");
    }
}

int translate_text(OpusMtEngine* e, const char* text, MtOutput* out, EngineError* err) {
    MtDirection* d = choose_direction(e, text);
    if (d->folder.empty()) return engine_error(err, kErrBadFile, "该方向的翻译模型未启用");
    direction_reset(d == &e->zh_en ? &e->en_zh : &e->zh_en);
    if (!d->tried) {
        d->tried = true;
        direction_load(d);
    }
    if (!d->ready) return engine_error(err, kErrBadFile, "翻译模型缺失：%s", d->folder.c_str());
    std::string translation;
    if (!mt_translate_text(d, text, &translation) || translation.empty())
        return engine_error(err, kErrEngineFault, "翻译失败");
    text_copy(out->text, sizeof out->text, translation.c_str());
    return kOk;
}

int opus_translate(void* handle, const char* text, MtOutput* out, EngineError* err) {
    OpusMtEngine* e = (OpusMtEngine*)handle;
    if (!e || !text || !out) return kErrArgs;
    out->text[0] = 0;
    try {
        return translate_text(e, text, out, err);
    } catch (...) {
        return caught(err, "翻译", "翻译失败");
    }
}

void opus_close(void** handle) {
    if (!handle || !*handle) return;
    OpusMtEngine* e = (OpusMtEngine*)*handle;
    release_sessions(&e->zh_en);
    release_sessions(&e->en_zh);
    mt_ort_env_release();
    delete e;
    *handle = nullptr;
}
}  // namespace

const MtEngine kOpusMtEngine = {"opus-mt", opus_open, opus_translate, opus_close};

MtSessionSettings mt_session_settings() {
    MtSessionSettings s;
    s.encoder_threads = env_threads("TQ_MT_ENC_THREADS", 2);
    s.decoder_threads = env_threads("TQ_MT_DEC_THREADS", 4);
    const char* arena = getenv("TQ_MT_ARENA");
    char first = arena ? arena[0] : 0;
    s.encoder_arena = first == '1';
    s.decoder_arena = first != '0';
    return s;
}
