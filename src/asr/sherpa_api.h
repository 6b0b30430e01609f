// The part of the sherpa-onnx C API the program binds to, declared here because the runtime
// ships no header. Layouts are those of the pinned 1.13.8 library (x86-64) and are checked below.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/platform.h"

struct SherpaOnlineTransducer {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};

struct SherpaOnlineModelConfig {
    SherpaOnlineTransducer transducer;
    const char* paraformer_encoder;
    const char* paraformer_decoder;
    const char* zipformer2_ctc_model;
    const char* tokens;
    int32_t num_threads;
    const char* provider;
    int32_t debug;
    const char* model_type;  // left null: the type comes from the encoder's metadata
    const char* modeling_unit;
    const char* bpe_vocab;
    const char* tokens_buf;
    int32_t tokens_buf_size;
    const char* nemo_ctc_model;
    const char* t_one_ctc_model;
};

struct SherpaOnlineRecognizerConfig {
    int32_t sample_rate;
    int32_t feature_dim;
    SherpaOnlineModelConfig model;
    const char* decoding_method;
    int32_t max_active_paths;
    int32_t enable_endpoint;
    float rule1_min_trailing_silence;
    float rule2_min_trailing_silence;
    float rule3_min_utterance_length;
    const char* hotwords_file;
    float hotwords_score;
    const char* ctc_fst_graph;
    int32_t ctc_fst_max_active;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    const char* hotwords_buf;
    int32_t hotwords_buf_size;
    const char* hr_dict_dir;
    const char* hr_lexicon;
    const char* hr_rule_fsts;
};

struct SherpaOnlineResult {
    const char* text;
    const char* tokens;
    const char* const* tokens_arr;
    const float* timestamps;
    int32_t count;
    const char* json;
};

struct SherpaPunctConfig {
    const char* ct_transformer;
    int32_t num_threads;
    int32_t debug;
    const char* provider;
};

static_assert(sizeof(SherpaOnlineModelConfig) == 136);
static_assert(sizeof(SherpaOnlineRecognizerConfig) == 272);
static_assert(offsetof(SherpaOnlineRecognizerConfig, model) == 8);
static_assert(offsetof(SherpaOnlineRecognizerConfig, model.tokens) == 56);
static_assert(offsetof(SherpaOnlineRecognizerConfig, model.num_threads) == 64);
static_assert(offsetof(SherpaOnlineRecognizerConfig, model.provider) == 72);
static_assert(offsetof(SherpaOnlineRecognizerConfig, model.model_type) == 88);
static_assert(offsetof(SherpaOnlineRecognizerConfig, model.tokens_buf_size) == 120);
static_assert(offsetof(SherpaOnlineRecognizerConfig, model.t_one_ctc_model) == 136);
static_assert(offsetof(SherpaOnlineRecognizerConfig, decoding_method) == 144);
static_assert(offsetof(SherpaOnlineRecognizerConfig, max_active_paths) == 152);
static_assert(offsetof(SherpaOnlineRecognizerConfig, enable_endpoint) == 156);
static_assert(offsetof(SherpaOnlineRecognizerConfig, rule1_min_trailing_silence) == 160);
static_assert(offsetof(SherpaOnlineRecognizerConfig, rule3_min_utterance_length) == 168);
static_assert(offsetof(SherpaOnlineRecognizerConfig, hotwords_file) == 176);
static_assert(offsetof(SherpaOnlineRecognizerConfig, hotwords_score) == 184);
static_assert(offsetof(SherpaOnlineRecognizerConfig, ctc_fst_graph) == 192);
static_assert(offsetof(SherpaOnlineRecognizerConfig, ctc_fst_max_active) == 200);
static_assert(offsetof(SherpaOnlineRecognizerConfig, rule_fsts) == 208);
static_assert(offsetof(SherpaOnlineRecognizerConfig, blank_penalty) == 224);
static_assert(offsetof(SherpaOnlineRecognizerConfig, hotwords_buf) == 232);
static_assert(offsetof(SherpaOnlineRecognizerConfig, hotwords_buf_size) == 240);
static_assert(offsetof(SherpaOnlineRecognizerConfig, hr_dict_dir) == 248);
static_assert(offsetof(SherpaOnlineRecognizerConfig, hr_rule_fsts) == 264);
static_assert(sizeof(SherpaOnlineResult) == 48);
static_assert(offsetof(SherpaOnlineResult, count) == 32);
static_assert(offsetof(SherpaOnlineResult, json) == 40);
static_assert(sizeof(SherpaPunctConfig) == 24);
static_assert(offsetof(SherpaPunctConfig, num_threads) == 8);
static_assert(offsetof(SherpaPunctConfig, debug) == 12);
static_assert(offsetof(SherpaPunctConfig, provider) == 16);

// The process-wide entry-point table, in the order the names are resolved.
struct SherpaApi {
    void* (*create_recognizer)(const SherpaOnlineRecognizerConfig*);
    void* (*create_stream)(void* recognizer);
    void (*destroy_recognizer)(void* recognizer);
    void (*destroy_stream)(void* stream);
    void (*accept_waveform)(void* stream, int32_t sample_rate, const float* samples, int32_t n);
    int32_t (*is_ready)(void* recognizer, void* stream);
    void (*decode)(void* recognizer, void* stream);
    const SherpaOnlineResult* (*get_result)(void* recognizer, void* stream);
    void (*destroy_result)(const SherpaOnlineResult* result);
    int32_t (*is_endpoint)(void* recognizer, void* stream);
    void (*reset)(void* recognizer, void* stream);
    void* (*create_punct)(const SherpaPunctConfig*);
    void (*destroy_punct)(void* punct);
    const char* (*add_punct)(void* punct, const char* text);
    void (*free_punct_text)(const char* text);
};

constexpr int kSherpaRequiredEntries = 11;

// The table; all members null until asr_sherpa_load succeeded.
extern SherpaApi g_sherpa;

// Runs f() and says whether it ended normally: the library lets C++ exceptions out of its C
// functions (a model that fails inside the runtime, a token id outside tokens.txt).
template <class F>
bool asr_sherpa_call(F&& f) {
    return plat_guarded_call([](void* p) { (*(std::remove_reference_t<F>*)p)(); }, (void*)&f) == kPlatOk;
}

// Loads the runtime from the program's runtime folder and resolves the entry points (once per
// process; a failed attempt is retried at the next call). kOk, else kErrBadFile with `err` filled.
struct EngineError;
int asr_sherpa_load(EngineError* err);
// True when the punctuation entry points needed to create and use a restorer are resolved.
bool asr_sherpa_has_punct();
