/*
 * Implements the speech engine table on top of the sherpa-onnx streaming API. Open picks one
 * model, or a Chinese and English pair, by language mode and puts each recognizer with its stream
 * in a slot of the RecognizerInstance. Accept feeds the same audio to each working slot and raises
 * `changed` when something was decoded; poll then reads the texts, chooses a slot and returns a
 * partial or, at an endpoint, a punctuated final. `last_partial` holds back repeats and can be
 * promoted to a final. A slot whose decoding or result reading throws is marked failed and skipped
 * from then on.
 */
#include "asr/sherpa_engine.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "asr/asr_text.h"
#include "asr/model_check.h"
#include "asr/punct.h"
#include "asr/sherpa_api.h"
#include "base/app_log.h"
#include "base/config.h"
#include "base/env.h"
#include "base/text_utf8.h"
#include "platform/platform.h"

namespace {
constexpr size_t kPathCap = 512;
// One second of audio at 16 kHz; it also sizes the sample buffer on the stack in sherpa_accept.
constexpr uint32_t kMaxAccept = 16000;

struct ModelInfo {
    const char* folder;
    const char* env;
    const char* group;
    const char* disabled;  // why a model of this language does not open while `group` is disabled
};
// In the order of AsrLang from kAsrZh on: a model's kind is the recognition language it serves.
constexpr ModelInfo kModels[] = {
    {"models/sherpa-onnx-streaming-zipformer-zh-14M-2023", "TQ_MODEL_ZH", "asr_zh", "中文识别模型未启用"},
    {"models/sherpa-onnx-streaming-zipformer-en-20M-2023", "TQ_MODEL_EN", "asr_en", "英文识别模型未启用"},
    {"models/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20", "TQ_MODEL_DIR", "asr_bilingual",
     "双语识别模型未启用"},
};
// Adding a language without a row here breaks the build instead of reading past the table.
static_assert(sizeof kModels / sizeof kModels[0] == kAsrLangCount - kAsrZh);

// `kind` must be kAsrZh or later; kAsrAuto has no row.
const ModelInfo& model_info(int kind) { return kModels[kind - kAsrZh]; }

// -1 means not read yet. Threads that race on the first read store the same value.
std::atomic<int> g_debug{-1};  // TQ_ASR_DEBUG, read once per process

const char* folder_as_written(int kind) {
    const char* v = env_text(model_info(kind).env);
    return v ? v : model_info(kind).folder;
}

bool debug_on() {
    int d = g_debug.load();
    if (d < 0) {
        d = env_flag("TQ_ASR_DEBUG") ? 1 : 0;
        g_debug.store(d);
    }
    return d == 1;
}

// Fills the recognizer configuration for a model of `kind` in `folder`; the paths live in `paths`.
struct ModelPaths {
    // The configuration points into these buffers, so they must outlive the create_recognizer call
    // that reads it.
    char encoder[kPathCap], decoder[kPathCap], joiner[kPathCap], tokens[kPathCap];
};

// False when a path does not fit its buffer.
bool build_paths(const char* folder, ModelPaths* p) {
    // The single & makes all four joins run even after one fails, so each buffer has been
    // attempted before the decoder is probed.
    bool ok = model_path_join(p->encoder, kPathCap, folder, "encoder-epoch-99-avg-1.int8.onnx") &
              model_path_join(p->decoder, kPathCap, folder, "decoder-epoch-99-avg-1.int8.onnx") &
              model_path_join(p->joiner, kPathCap, folder, "joiner-epoch-99-avg-1.int8.onnx") &
              model_path_join(p->tokens, kPathCap, folder, "tokens.txt");
    // Only the decoder has a fallback: when the int8 file does not open, the path is switched to
    // the unquantised one.
    if (!model_file_opens(p->decoder))
        ok &= model_path_join(p->decoder, kPathCap, folder, "decoder-epoch-99-avg-1.onnx");
    return ok;
}

void fill_config(const ModelPaths* p, int kind, int threads, SherpaOnlineRecognizerConfig* c) {
    // Zeroing leaves unused strings null and unused numbers 0, so only the fields set below differ
    // from that.
    memset(c, 0, sizeof *c);
    c->sample_rate = 16000;
    c->feature_dim = 80;
    c->model.transducer = {p->encoder, p->decoder, p->joiner};
    c->model.tokens = p->tokens;
    c->model.num_threads = threads;
    c->model.provider = "cpu";
    c->model.debug = 0;
    // The bilingual model decodes greedily with one path, while the single-language models run a
    // beam search that keeps four.
    bool bilingual = kind == kAsrBilingual;
    c->decoding_method = bilingual ? "greedy_search" : "modified_beam_search";
    c->max_active_paths = bilingual ? 1 : 4;
    c->enable_endpoint = 1;
    // Both silence rules end an utterance after 0.5 s of trailing silence, and the third ends it
    // once it is 8 s long.
    c->rule1_min_trailing_silence = 0.5f;
    c->rule2_min_trailing_silence = 0.5f;
    c->rule3_min_utterance_length = 8.0f;
}

void* create_recognizer(const SherpaOnlineRecognizerConfig* config) {
    void* recognizer = nullptr;
    if (asr_sherpa_call([&] { recognizer = g_sherpa.create_recognizer(config); })) return recognizer;
    app_log("[asr] 识别器创建时运行时库抛出异常");
    return nullptr;
}

void* create_stream(void* recognizer) {
    void* stream = nullptr;
    return asr_sherpa_call([&] { stream = g_sherpa.create_stream(recognizer); }) ? stream : nullptr;
}

// Appends a model of `kind` to the instance; kOk, else a code with `err` filled.
int open_model(RecognizerInstance* inst, int kind, int threads, EngineError* err) {
    char folder[kPathCap];
    asr_sherpa_model_folder(kind, folder, sizeof folder);
    ModelPaths paths;
    // tokens.txt stands for the presence of the model; the three network files are examined by the
    // check that follows.
    if (!build_paths(folder, &paths) || !model_file_opens(paths.tokens))
        return engine_error(err, kErrBadFile, "模型不存在：%s", folder);
    char why[600];
    if (!model_check_transducer(paths.encoder, paths.decoder, paths.joiner, paths.tokens, why, sizeof why)) {
        app_log("[asr] 模型文件有误（%s）：%s", folder, why);
        return engine_error(err, kErrBadFile, "识别器创建失败：%s", folder);
    }
    // The runtime is loaded only once a model is there to run: a program without models stays small.
    if (asr_sherpa_load(err) != kOk) return kErrBadFile;
    SherpaOnlineRecognizerConfig config;
    fill_config(&paths, kind, threads, &config);
    void* recognizer = create_recognizer(&config);
    if (!recognizer) return engine_error(err, kErrBadFile, "识别器创建失败：%s", folder);
    void* stream = create_stream(recognizer);
    if (!stream) {
        // Nothing owns the recognizer until it is in a slot, so it is destroyed here.
        g_sherpa.destroy_recognizer(recognizer);
        return kErrBadFile;
    }
    // From here the slot owns both handles; close_models or sherpa_close destroys them.
    inst->models[inst->model_count++] = {recognizer, stream, config_asr_lang_word(kind), kind, 0, threads, 0};
    return kOk;
}

void close_models(RecognizerInstance* inst) {
    while (inst->model_count > 0) {
        // The stream goes before the recognizer it was created from. The count drops first, so an
        // emptied slot is already outside the list.
        ModelSlot* m = &inst->models[--inst->model_count];
        g_sherpa.destroy_stream(m->stream);
        g_sherpa.destroy_recognizer(m->recognizer);
        *m = {};
    }
}

int open_single(RecognizerInstance* inst, int kind, int threads, EngineError* err) {
    if (model_disabled(model_info(kind).group)) return engine_error(err, kErrBadFile, "%s", model_info(kind).disabled);
    return open_model(inst, kind, threads, err);
}

// Picks one model by its presence and by which groups are disabled: bilingual, then Chinese, then
// English. Only the bilingual one must be found on disk to be picked. A model that then fails to
// open is not replaced by the next choice; the caller sees this as a model count of 0.
void open_auto(RecognizerInstance* inst, int threads, EngineError* err) {
    // Found where every model is looked for: as written, then in the data folder, where the guide
    // puts it (an installed program runs in the user's home, not beside its models).
    char folder[kPathCap];
    bool bilingual = asr_sherpa_model_folder(kAsrBilingual, folder, sizeof folder);
    if (!model_disabled("asr_bilingual") && bilingual) {
        app_log("[asr] 自动模式使用双语模型（中英混合）");
        open_model(inst, kAsrBilingual, threads, err);
    } else if (!model_disabled("asr_zh")) {
        app_log("[asr] 自动模式使用中文模型（说英文请在设置里选“英文”，或下载双语模型）");
        open_model(inst, kAsrZh, threads, err);
    } else if (model_disabled("asr_en")) {
        engine_error(err, kErrBadFile, "没有启用的识别模型");
    } else {
        app_log("[asr] 自动模式使用英文模型（未启用中文模型）");
        open_model(inst, kAsrEn, threads, err);
    }
}

void open_dual(RecognizerInstance* inst, int threads, EngineError* err) {
    // Two models share the work, so each gets one thread unless TQ_ASR_THREADS is set.
    if (!getenv("TQ_ASR_THREADS")) threads = 1;
    // The order fixes the indexes: Chinese is slot 0 and English slot 1, which `dual_score` and
    // choose rely on.
    if (open_model(inst, kAsrZh, threads, err) == kOk && open_model(inst, kAsrEn, threads, err) == kOk) return;
    // Half a pair is not kept. Whatever opened is closed and Chinese is opened alone, so the
    // instance then works in single-model mode.
    close_models(inst);
    open_model(inst, kAsrZh, threads, err);
}

void reset_stream(ModelSlot* m) {
    if (!m->failed) g_sherpa.reset(m->recognizer, m->stream);
}

// After an exception the library's stream is left half-updated (reading its result then
// crashes), so the model is retired for the rest of the instance.
void retire(ModelSlot* m, const char* where) {
    // The flag stops further decoding, reading and resetting of this stream; its handles stay
    // until close. Clearing the endpoint keeps a stale one from producing a final.
    m->failed = 1;
    m->endpoint = 0;
    app_log("[asr] 运行时库在%s时抛出异常，停用 %s 模型", where, m->lang);
}

void reset_all(RecognizerInstance* inst) {
    for (int k = 0; k < inst->model_count; ++k) reset_stream(&inst->models[k]);
}

// Resets every stream at an endpoint except model `keep` (-1: none kept).
void reset_endpoints_except(RecognizerInstance* inst, int keep) {
    for (int k = 0; k < inst->model_count; ++k)
        if (k != keep && inst->models[k].endpoint) reset_stream(&inst->models[k]);
}

void read_text(ModelSlot* m, char* out, size_t cap) {
    out[0] = 0;
    if (m->failed) return;
    bool ok = asr_sherpa_call([&] {
        const SherpaOnlineResult* r = g_sherpa.get_result(m->recognizer, m->stream);
        // This leaves only the lambda and counts as a normal end, so the text is empty but the
        // model is not retired.
        if (!r) return;
        // The text must be copied out before destroy_result frees the memory it points to.
        asr_clean_text(r->text, out, cap);
        g_sherpa.destroy_result(r);
    });
    if (!ok) {
        // A token id outside tokens.txt makes the library throw.
        out[0] = 0;
        retire(m, "取结果");
    }
}

// The model whose text is taken, or -1 when there is nothing to take.
int choose(const RecognizerInstance* inst, char texts[][kAsrTextCap], bool any_endpoint) {
    // With a pair, the running scores pick the preferred slot. If its text is empty, the other one
    // is used only when some slot is at an endpoint: texts "" and "hello" with slot 0 preferred
    // give -1 while speech goes on, and 1 once an endpoint is reached.
    if (inst->model_count == 2) {
        int h = asr_dual_pick(inst->chosen, inst->dual_score);
        if (texts[h][0]) return h;
        return any_endpoint && texts[1 - h][0] ? 1 - h : -1;
    }
    // With a single model this gives 0 for a non-empty text and -1 otherwise. On equal scores the
    // lower index stays.
    int best = -1;
    float best_score = 0.0f;
    for (int k = 0; k < inst->model_count; ++k) {
        if (!texts[k][0]) continue;
        float s = text_score(texts[k]);
        if (best < 0 || s > best_score) {
            best = k;
            best_score = s;
        }
    }
    return best;
}

void fill_result(const RecognizerInstance* inst, const char* text, const ModelSlot* m, int is_final,
                 AsrResult* result) {
    memset(result, 0, sizeof *result);
    text_copy(result->text, sizeof result->text, text);
    text_copy(result->lang, sizeof result->lang, m->lang);
    result->is_final = is_final;
    result->audio_ms = inst->audio_ms;
}

int sherpa_open(void** handle, const AsrOpenOptions* options, EngineError* err) {
    if (!handle) return kErrArgs;
    RecognizerInstance* inst = new (std::nothrow) RecognizerInstance();
    if (!inst) return kErrUnavailable;
    // -1 means that no result has been taken yet; take_result falls back to slot 0 in that case.
    inst->chosen = -1;
    const char* mode = env_text("TQ_ASR_MODE");
    // TQ_ASR_MODE wins over the caller's language, and a missing or empty language means "auto".
    if (!mode) mode = options && options->language && *options->language ? options->language : "auto";
    debug_on();
    int threads = asr_sherpa_thread_setting();
    app_log("[asr] 语言模式 %s", mode);
    // A word naming one language opens only that model. "auto_dual" needs both the Chinese and
    // English groups enabled; otherwise it is treated like "auto".
    int lang = config_asr_lang_from_word(mode);
    if (lang > kAsrAuto)
        open_single(inst, lang, threads, err);
    else if (strcmp(mode, "auto_dual") == 0 && !model_disabled("asr_zh") && !model_disabled("asr_en"))
        open_dual(inst, threads, err);
    else
        open_auto(inst, threads, err);
    // The open helpers' return codes are not looked at here; the number of filled slots decides
    // success.
    if (inst->model_count == 0) {
        delete inst;
        // A more precise message from a helper is kept; this one only fills an error that is still
        // kOk.
        if (err && err->code == kOk) engine_error(err, kErrBadFile, "没有可用的识别模型");
        return kErrBadFile;
    }
    app_log("[asr] 就绪：%d 路模型", inst->model_count);
    // Comes after the models, so a failed open loads no restorer. A missing restorer does not fail
    // the open.
    if (options && options->punctuation) asr_punct_prepare(inst);
    *handle = inst;
    return kOk;
}

int sherpa_accept(void* handle, const int16_t* samples, uint32_t count, EngineError* err) {
    RecognizerInstance* inst = (RecognizerInstance*)handle;
    // The upper bound keeps `count` within `values`; a larger block is refused whole, not cut.
    if (!inst || !samples || count == 0 || count > kMaxAccept) return kErrArgs;
    float values[kMaxAccept];
    // Scales 16-bit samples to [-1, 1): -32768 becomes -1.0 and 16384 becomes 0.5.
    for (uint32_t i = 0; i < count; ++i) values[i] = (float)samples[i] * (1.0f / 32768.0f);
    for (int k = 0; k < inst->model_count; ++k) {
        ModelSlot* m = &inst->models[k];
        if (m->failed) continue;
        bool ok = asr_sherpa_call([&] {
            g_sherpa.accept_waveform(m->stream, 16000, values, (int32_t)count);
            // One block may complete no chunk or several, so decoding runs until the stream has no
            // full chunk left. Without a decode `changed` stays as it is and the next poll can
            // stay cheap.
            while (g_sherpa.is_ready(m->recognizer, m->stream)) {
                g_sherpa.decode(m->recognizer, m->stream);
                inst->changed = 1;
            }
        });
        if (!ok) {
            retire(m, "解码");
            // Losing a model can change which text is chosen, so the next poll must look again.
            inst->changed = 1;
        }
    }
    // 320 samples add 20 ms. The division drops fractions at each call: 100 samples add 6 ms, not
    // 6.25. Time advances even when all models have failed.
    inst->audio_ms += (uint64_t)count * 1000 / 16000;
    return kOk;
}

int take_result(RecognizerInstance* inst, AsrResult* result) {
    char texts[3][kAsrTextCap];
    bool any_endpoint = false;
    for (int k = 0; k < inst->model_count; ++k) {
        ModelSlot* m = &inst->models[k];
        read_text(m, texts[k], sizeof texts[k]);
        asr_normalize_caps(texts[k]);
        // Asked after read_text because that call may retire the model, and a failed stream must
        // not be touched again.
        m->endpoint = !m->failed && g_sherpa.is_endpoint(m->recognizer, m->stream) ? 1 : 0;
        if (m->endpoint) any_endpoint = true;
    }
    if (debug_on()) {
        for (int k = 0; k < inst->model_count; ++k) {
            double ms = (double)inst->audio_ms;
            // Characters per second over all audio so far, for the log only: 12 characters in 4000
            // ms show 3.00. Below half a second it shows 0.
            double rate = ms >= 500 ? (double)text_count_chars(texts[k]) * 1000.0 / ms : 0.0;
            app_log("[asr][dbg] %s ep=%d s=%.3f rate=%.2f txt=%s", inst->models[k].lang, inst->models[k].endpoint,
                    text_score(texts[k]), rate, texts[k]);
        }
    }
    int h = choose(inst, texts, any_endpoint);
    if (h < 0) {
        // Before a first result `chosen` is -1, so slot 0 stands in.
        int m = inst->chosen > 0 ? inst->chosen : 0;
        ModelSlot* slot = &inst->models[m];
        // The text can vanish just as the utterance ends. The last partial already shown is then
        // returned as the final, so the listener's words are not lost.
        if (slot->endpoint && inst->last_partial[0]) {
            fill_result(inst, inst->last_partial, slot, 1, result);
            asr_punct_restore(inst, result->text, sizeof result->text);
            inst->last_partial[0] = 0;
            reset_all(inst);
            return kOk;
        }
        // An endpoint with nothing to promote is reset as well: left standing, the stream's
        // utterance grows through the silence until the 8 s rule fires at the next word and cuts it.
        reset_endpoints_except(inst, -1);
        return kErrNothingNew;
    }
    // When the choice moves to another slot, the others waiting at an endpoint start afresh, while
    // the newly chosen one keeps its endpoint for the final below.
    if (h != inst->chosen) reset_endpoints_except(inst, h);
    ModelSlot* slot = &inst->models[h];
    // An unchanged partial is no news. At an endpoint the same text still goes through, because it
    // has to be delivered as final.
    if (!slot->endpoint && strcmp(texts[h], inst->last_partial) == 0) return kErrNothingNew;
    // A final of a single character is dropped as if nothing had been said, and all streams start
    // over.
    if (slot->endpoint && text_count_chars(texts[h]) < 2) {
        inst->last_partial[0] = 0;
        reset_all(inst);
        return kErrNothingNew;
    }
    inst->chosen = h;
    fill_result(inst, texts[h], slot, slot->endpoint, result);
    if (!slot->endpoint) {
        text_copy(inst->last_partial, sizeof inst->last_partial, texts[h]);
        return kOk;
    }
    // Only finals are punctuated, and only in `result`; `texts` stays raw for the scores below.
    asr_punct_restore(inst, result->text, sizeof result->text);
    // Both slots are scored, not just the chosen one, so a later utterance can switch language.
    // Each score keeps 65% of its old value: 1.0 followed by a text scoring 2.0 gives 0.65 + 0.70
    // = 1.35. Texts under three characters leave it alone.
    if (inst->model_count == 2) {
        for (int k = 0; k < 2; ++k)
            if (text_count_chars(texts[k]) >= 3)
                inst->dual_score[k] = inst->dual_score[k] * 0.65f + text_score(texts[k]) * 0.35f;
    }
    inst->last_partial[0] = 0;
    // Streams not at an endpoint are reset too, so that a pair begins the next utterance together.
    reset_all(inst);
    return kOk;
}

int sherpa_poll(void* handle, AsrResult* result) {
    RecognizerInstance* inst = (RecognizerInstance*)handle;
    if (!inst || !result) return kErrArgs;
    // Runs before the early return below, so the restorer is released even while no audio is
    // decoded.
    asr_punct_idle_check(inst);
    // Texts and endpoints move only when a decode runs, and a model decodes once per chunk of
    // frames while audio comes in 20 ms reads: asking again in between costs the runtime a
    // result (every token copied) to learn nothing.
    if (!inst->changed) return kErrNothingNew;
    int rc = take_result(inst, result);
    // After a result the flag stays up, so the next poll looks once more; the flag drops when that
    // finds nothing new.
    if (rc != kOk) inst->changed = 0;
    return rc;
}

void sherpa_reset(void* handle) {
    RecognizerInstance* inst = (RecognizerInstance*)handle;
    if (!inst) return;
    reset_all(inst);
    inst->last_partial[0] = 0;
    // Makes the next poll read the emptied streams. The chosen slot, the scores and the audio time
    // carry over.
    inst->changed = 1;
}

void sherpa_close(void** handle) {
    if (!handle || !*handle) return;
    RecognizerInstance* inst = (RecognizerInstance*)*handle;
    // The restorer is released while the instance that holds it still exists; clearing the handle
    // at the end makes a second close do nothing.
    asr_punct_release(inst);
    for (int k = 0; k < inst->model_count; ++k) {
        g_sherpa.destroy_stream(inst->models[k].stream);
        g_sherpa.destroy_recognizer(inst->models[k].recognizer);
    }
    delete inst;
    *handle = nullptr;
}
}  // namespace

// sherpa_reset fills two neighbouring entries, so both operations of the table behave alike here.
const AsrEngine kSherpaEngine = {kAsrDefaultEngine, sherpa_open,  sherpa_accept, sherpa_poll,
                                 sherpa_reset,      sherpa_reset, sherpa_close};

int asr_sherpa_thread_setting() {
    const char* v = env_text("TQ_ASR_THREADS");
    if (!v) return 2;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    // The whole value must be a number from 1 to 8: "4" gives 4, while "0", "9" and "3x" give the
    // default of 2.
    return *end == 0 && n >= 1 && n <= 8 ? (int)n : 2;
}

// A folder counts as found when its tokens.txt opens, first as written and then under the data
// folder. When neither does, `out` still gets the folder as written, which open_model uses in its
// error message.
bool asr_sherpa_model_folder(int kind, char* out, unsigned cap) {
    const char* folder = folder_as_written(kind);
    char tokens[kPathCap];
    if (model_path_join(tokens, sizeof tokens, folder, "tokens.txt") && model_file_opens(tokens)) {
        text_copy(out, cap, folder);
        return true;
    }
    char dir[1024];
    char candidate[kPathCap];
    if (plat_home_dir(kPlatHomeData, dir, sizeof dir) == kPlatOk &&
        model_path_join(candidate, sizeof candidate, dir, folder) &&
        model_path_join(tokens, sizeof tokens, candidate, "tokens.txt") && model_file_opens(tokens)) {
        text_copy(out, cap, candidate);
        return true;
    }
    text_copy(out, cap, folder);
    return false;
}
