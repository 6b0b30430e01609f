#include "mt/mt_decode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/app_log.h"
#include "mt/mt_opus.h"

namespace {
constexpr int kCacheKinds = 4;  // self key, self value, cross key, cross value
constexpr int kCrossKey = 2;
constexpr int kOutputs = 1 + kCacheKinds * kMtDecoderLayers;

constexpr int kSelfOutputs = 1 + kMtSelfCaches;  // what a step after the first needs: self cache c is 1 + c

// Where the present of `layer` and `kind` stands among the outputs: "logits", every layer's self-
// attention key and value, then every layer's cross-attention key and value. Cross-attention
// presents are asked for on the first step only: later ones repeat them.
int output_index(int layer, int kind) {
    return kind < kCrossKey ? 1 + 2 * layer + kind : kSelfOutputs + 2 * layer + (kind - kCrossKey);
}

// "present.L.decoder.key", ".decoder.value", ".encoder.key", ".encoder.value" at their index.
struct OutputNames {
    char text[kOutputs][32];
    const char* list[kOutputs];
    OutputNames() {
        static const char* const kParts[kCacheKinds] = {"decoder.key", "decoder.value", "encoder.key", "encoder.value"};
        snprintf(text[0], sizeof text[0], "logits");
        for (int layer = 0; layer < kMtDecoderLayers; ++layer)
            for (int kind = 0; kind < kCacheKinds; ++kind)
                snprintf(text[output_index(layer, kind)], sizeof text[0], "present.%d.%s", layer, kParts[kind]);
        for (int i = 0; i < kOutputs; ++i) list[i] = text[i];
    }
};

const OutputNames& output_names() {
    static const OutputNames names;
    return names;
}

// Every tensor of one translation; whatever is still held is released on every way out. The
// direction's own step outputs are only lent to a step and never released here.
struct Decoding {
    const OrtFns* api;
    const MtStepOutputs* given;
    OrtValue* mask = nullptr;
    OrtValue* encoded = nullptr;
    // A step's token and cache switch: made once over these fields, rewritten before each step.
    int64_t token_data = kMtStartId;
    bool switch_data = false;
    OrtValue* token = nullptr;
    OrtValue* cache_switch = nullptr;
    // What the first step is fed for every cache (it ignores them): one empty self-attention cache
    // and one zero cross-attention cache, shared by all layers.
    OrtValue* empty_self = nullptr;
    OrtValue* zero_cross = nullptr;
    OrtValue* cache[kMtDecoderLayers][kCacheKinds] = {};
    // The length of the self-attention caches that the last step wrote into the direction's
    // tensors; 0 while they are in `cache`.
    int given_length = 0;
    OrtValue* outputs[kOutputs] = {};

    Decoding(const OrtFns* a, const MtStepOutputs* g) : api(a), given(g) {}
    ~Decoding() {
        release(&mask);
        release(&encoded);
        release(&token);
        release(&cache_switch);
        release(&empty_self);
        release(&zero_cross);
        for (auto& layer : cache)
            for (OrtValue*& v : layer) release(&v);
        for (OrtValue*& v : outputs) release(&v);
    }
    void release(OrtValue** v) {
        if (*v) api->ReleaseValue(*v);
        *v = nullptr;
    }
    // Moves output `index` into `slot`, releasing what the slot held.
    void take(OrtValue** slot, int index) {
        release(slot);
        *slot = outputs[index];
        outputs[index] = nullptr;
    }
};

OrtValue* make_tensor(const OrtFns* api, void* data, size_t bytes, const int64_t* shape, size_t rank, int type) {
    OrtValue* value = nullptr;
    if (mt_ort_failed(api->CreateTensorWithDataAsOrtValue(mt_ort_cpu_memory(), data, bytes, shape, rank, type, &value)))
        return nullptr;
    return value;
}

// "past_key_values." + layer digits + "." + "decoder." or "encoder." + kind; kind is value when
// that rest is 13 characters ending in "value", key otherwise.
bool parse_cache_name(const std::string& name, int* layer, int* kind) {
    static const char kPrefix[] = "past_key_values.";
    const size_t prefix_len = sizeof kPrefix - 1;
    if (name.compare(0, prefix_len, kPrefix) != 0) return false;
    size_t p = prefix_len;
    int n = 0;
    for (; p < name.size() && name[p] >= '0' && name[p] <= '9'; ++p)
        if ((n = n * 10 + (name[p] - '0')) >= kMtDecoderLayers) return false;
    if (p == prefix_len || p == name.size() || name[p] != '.') return false;
    std::string rest = name.substr(p + 1);
    bool self = rest.compare(0, 8, "decoder.") == 0;
    if (!self && rest.compare(0, 8, "encoder.") != 0) return false;
    bool value = rest.size() == 13 && rest.compare(8, 5, "value") == 0;
    *layer = n;
    *kind = (self ? 0 : kCrossKey) + (value ? 1 : 0);
    return true;
}

const OrtValue* bound_value(const Decoding& dec, const MtDecoderInput& b) {
    switch (b.role) {
    case kMtToken: return dec.token;
    case kMtMask: return dec.mask;
    case kMtEncoded: return dec.encoded;
    case kMtSwitch: return dec.cache_switch;
    case kMtCache:
        if (b.kind < kCrossKey && dec.given_length > 0)
            return dec.given->cache_values[2 * b.layer + b.kind][dec.given_length];
        if (dec.cache[b.layer][b.kind]) return dec.cache[b.layer][b.kind];
        return b.kind < kCrossKey ? dec.empty_self : dec.zero_cross;
    case kMtUnbound: break;
    }
    return nullptr;
}

constexpr size_t kMaxRank = 8;  // more than any tensor the models exchange

// Element type and every dimension of a tensor. False when the runtime cannot tell or the rank is
// above kMaxRank.
bool tensor_shape(const OrtFns* api, const OrtValue* value, int* type, int64_t (&dims)[kMaxRank], size_t* rank) {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (mt_ort_failed(api->GetTensorTypeAndShape(value, &info))) return false;
    bool ok = !mt_ort_failed(api->GetTensorElementType(info, type)) &&
              !mt_ort_failed(api->GetDimensionsCount(info, rank)) && *rank <= kMaxRank &&
              !mt_ort_failed(api->GetDimensions(info, dims, *rank));
    api->ReleaseTensorTypeAndShapeInfo(info);
    return ok;
}

// The greedy choice, never the start id: it is also <pad>, which the models' generation settings
// forbid and which would come out as text.
size_t argmax_allowed(const float* row, size_t count) {
    const size_t banned = (size_t)kMtStartId;
    if (count <= banned) return mt_argmax(row, count);
    size_t best = mt_argmax(row, banned);
    if (count > banned + 1) {
        size_t above = banned + 1 + mt_argmax(row + banned + 1, count - banned - 1);
        if (row[above] > row[best]) best = above;
    }
    return best;
}

// Greedy choice from the last position of logits [batch, positions, vocabulary]; missing
// dimensions count as 1. *row becomes the vocabulary's size when the logits are one row
// [1, 1, vocabulary], else 0. Returns null, or why the logits cannot be read as float32.
const char* next_token(const OrtFns* api, OrtValue* logits, int64_t* token, int64_t* row) {
    int type = 0;
    int64_t dims[kMaxRank];
    size_t rank = 0;
    void* data = nullptr;
    if (!logits || !tensor_shape(api, logits, &type, dims, &rank) ||
        mt_ort_failed(api->GetTensorMutableData(logits, &data)))
        return "logits unreadable";
    if (type != kOrtFloat) return "logits are not float32";
    auto dim = [&](size_t i) { return i < rank ? dims[i] : 1; };
    int64_t positions = dim(1), vocab = dim(2);
    bool empty = false;  // a zero dimension anywhere: there is no row to read
    for (size_t i = 0; i < rank; ++i) empty = empty || dims[i] < 1;
    *token = 0;
    if (!empty && vocab >= 2)
        *token = (int64_t)argmax_allowed((const float*)data + (positions - 1) * vocab, (size_t)vocab);
    *row = rank == 3 && dims[0] == 1 && positions == 1 && vocab >= 2 ? vocab : 0;
    return nullptr;
}

// Larger caches than any Opus-MT export has (8 heads of 64) keep the runtime's tensors.
constexpr int64_t kMaxCacheWidth = 4096;

// The direction's step outputs, from a first step's `outputs`: the logits row when the logits are
// one row of `row` values (else 0); the caches once per load, when every self-attention present is
// a float [1, heads, 1, head size] of one size.
void step_outputs_make(const OrtFns* api, MtStepOutputs* g, OrtValue* const* outputs, int64_t row) {
    if (row > 0 && !g->logits_value) {
        const int64_t shape[3] = {1, 1, row};
        g->logits.resize((size_t)row);
        g->logits_value = make_tensor(api, g->logits.data(), (size_t)row * sizeof(float), shape, 3, kOrtFloat);
    }
    if (g->looked) return;
    g->looked = true;
    int64_t heads = 0, head_size = 0;
    for (int c = 0; c < kMtSelfCaches; ++c) {
        int type = 0;
        int64_t dims[kMaxRank];
        size_t rank = 0;
        if (!outputs[1 + c] || !tensor_shape(api, outputs[1 + c], &type, dims, &rank) || type != kOrtFloat ||
            rank != 4 || dims[0] != 1 || dims[2] != 1 || dims[1] < 1 || dims[3] < 1 || dims[1] > kMaxCacheWidth ||
            dims[3] > kMaxCacheWidth || (c > 0 && (dims[1] != heads || dims[3] != head_size)))
            return;
        heads = dims[1];
        head_size = dims[3];
    }
    if (heads * head_size > kMaxCacheWidth) return;
    const size_t width = (size_t)(heads * head_size), buffer = kMtMaxOutputIds * width;
    g->caches.assign(kMtSelfCaches * 2 * buffer, 0.0f);
    for (int c = 0; c < kMtSelfCaches; ++c)
        for (int length = 2; length <= kMtMaxOutputIds; ++length) {
            // The step that writes this length reads length - 1 from the cache's other buffer.
            float* data = g->caches.data() + (2 * (size_t)c + (size_t)(length % 2)) * buffer;
            const int64_t shape[4] = {1, heads, length, head_size};
            g->cache_values[c][length] = make_tensor(api, data, length * width * sizeof(float), shape, 4, kOrtFloat);
            if (!g->cache_values[c][length]) return;  // the steps go on with the runtime's tensors
        }
    g->heads = heads;
    g->head_size = head_size;
}

void print_output_shapes(const OrtFns* api, OrtValue* const* outputs) {
    const OutputNames& names = output_names();
    // The logits and layer 0's caches, numbered as the model lists its outputs.
    const int shown[] = {0, output_index(0, 0), output_index(0, 1), output_index(0, 2), output_index(0, 3)};
    for (size_t i = 0; i < sizeof shown / sizeof shown[0]; ++i) {
        OrtValue* value = outputs[shown[i]];
        int type = 0;
        int64_t dims[kMaxRank];
        size_t rank = 0;
        if (!value || !tensor_shape(api, value, &type, dims, &rank)) continue;
        long long d[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < 4 && k < rank; ++k) d[k] = (long long)dims[k];
        fprintf(stderr, "[mt] out[%zu] %s rank=%zu dims=%lld,%lld,%lld,%lld\n", i, names.list[shown[i]], rank, d[0],
                d[1], d[2], d[3]);
    }
}

bool run_encoder(MtDirection* d, Decoding* dec, int64_t* ids, int64_t* mask, int n) {
    const OrtFns* api = dec->api;
    const int64_t shape[2] = {1, n};
    OrtValue* source = make_tensor(api, ids, (size_t)n * sizeof(int64_t), shape, 2, kOrtInt64);
    dec->mask = make_tensor(api, mask, (size_t)n * sizeof(int64_t), shape, 2, kOrtInt64);
    if (!source || !dec->mask) {
        dec->release(&source);
        return false;
    }
    static const char* const kInputs[] = {"input_ids", "attention_mask"};
    static const char* const kOutput[] = {"last_hidden_state"};
    const OrtValue* inputs[] = {source, dec->mask};
    OrtStatus* status = api->Run(d->encoder, nullptr, kInputs, inputs, 2, kOutput, 1, &dec->encoded);
    dec->release(&source);
    if (status) {
        mt_ort_log_failure(status, "[mt] encoder");
        return false;
    }
    return true;
}

// What every step is fed besides the caches, over the decoding's own fields, and the first step's
// placeholder caches over shared zeros of the longest source.
float g_zeros[(1 + kMtMaxSourceIds) * kMtHeads * kMtHeadSize];

bool prepare_step_inputs(Decoding* dec, int n) {
    const OrtFns* api = dec->api;
    const int64_t token_shape[2] = {1, 1}, switch_shape[1] = {1};
    const int64_t self_shape[4] = {1, kMtHeads, 0, kMtHeadSize}, cross_shape[4] = {1, kMtHeads, n, kMtHeadSize};
    dec->token = make_tensor(api, &dec->token_data, sizeof dec->token_data, token_shape, 2, kOrtInt64);
    dec->cache_switch = make_tensor(api, &dec->switch_data, sizeof dec->switch_data, switch_shape, 1, kOrtBool);
    dec->empty_self = make_tensor(api, nullptr, 0, self_shape, 4, kOrtFloat);
    dec->zero_cross =
        make_tensor(api, g_zeros, (size_t)n * kMtHeads * kMtHeadSize * sizeof(float), cross_shape, 4, kOrtFloat);
    return dec->token && dec->cache_switch && dec->empty_self && dec->zero_cross;
}

// The plain scan, sped up: a block of 64 in which no value beats the best so far is skipped after
// vector compares (F: floats, I: their compare masks, U: the masks as 64-bit words); only a block
// that does is scanned one by one. Reading the logits is most of a small model's time between
// decoder steps.
template <typename F, typename I, typename U>
__attribute__((always_inline)) inline size_t argmax_blocks(const float* values, size_t count) {
    constexpr size_t kLanes = sizeof(F) / sizeof(float);
    constexpr size_t kBlock = 64;
    float top = values[0];
    size_t top_at = 0, i = 0;
    F best = F{} + top;
    for (; i + kBlock <= count; i += kBlock) {
        I any = {};
        for (size_t k = i; k < i + kBlock; k += 4 * kLanes) {
            F a, b, c, d;
            memcpy(&a, values + k, sizeof a);
            memcpy(&b, values + k + kLanes, sizeof b);
            memcpy(&c, values + k + 2 * kLanes, sizeof c);
            memcpy(&d, values + k + 3 * kLanes, sizeof d);
            any |= (a > best) | (b > best) | (c > best) | (d > best);
        }
        U words = (U)any;
        uint64_t beaten = 0;
        for (size_t w = 0; w < sizeof(U) / 8; ++w) beaten |= words[w];
        if (!beaten) continue;
        for (size_t k = i; k < i + kBlock; ++k) {
            if (values[k] > top) {
                top = values[k];
                top_at = k;
            }
        }
        best = F{} + top;
    }
    for (; i < count; ++i) {
        if (values[i] > top) {
            top = values[i];
            top_at = i;
        }
    }
    return top_at;
}

#if defined(__x86_64__) && !defined(_WIN32)
// Twice the speed where the processor has AVX2. Not on Windows: its compilers do not align the
// stack for 32-byte vectors that spill.
using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using U4 = uint64_t __attribute__((vector_size(32)));
__attribute__((target("avx2"))) size_t argmax_256(const float* values, size_t count) {
    return argmax_blocks<F8, I8, U4>(values, count);
}
#endif
}  // namespace

MtDecoderInput mt_decoder_input(const char* name) {
    static const struct {
        const char* name;
        MtInputRole role;
    } kFixed[] = {{"input_ids", kMtToken},
                  {"encoder_attention_mask", kMtMask},
                  {"encoder_hidden_states", kMtEncoded},
                  {"use_cache_branch", kMtSwitch}};
    MtDecoderInput in = {name, kMtUnbound, 0, 0};
    for (const auto& fixed : kFixed)
        if (in.name == fixed.name) in.role = fixed.role;
    if (in.role == kMtUnbound && parse_cache_name(in.name, &in.layer, &in.kind)) in.role = kMtCache;
    return in;
}

size_t mt_argmax_128(const float* values, size_t count) {
    using F4 = float __attribute__((vector_size(16)));
    using I4 = int32_t __attribute__((vector_size(16)));
    using U2 = uint64_t __attribute__((vector_size(16)));
    return count == 0 ? 0 : argmax_blocks<F4, I4, U2>(values, count);
}

size_t mt_argmax(const float* values, size_t count) {
#if defined(__x86_64__) && !defined(_WIN32)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide && count > 0) return argmax_256(values, count);
#endif
    return mt_argmax_128(values, count);
}

void mt_step_outputs_release(MtStepOutputs* o) {
    const OrtFns* api = o->logits_value || o->looked ? mt_ort_api() : nullptr;  // bound, since they were made
    if (api) {
        if (o->logits_value) api->ReleaseValue(o->logits_value);
        for (auto& lengths : o->cache_values)
            for (OrtValue* v : lengths)
                if (v) api->ReleaseValue(v);
    }
    *o = MtStepOutputs{};
}

bool mt_translate_text(MtDirection* d, const char* text, std::string* out) {
    out->clear();
    const OrtFns* api = mt_ort_api();
    if (!api || !mt_ort_cpu_memory()) return false;
    // A multi-target model reads its target language from a label id before the source.
    int64_t ids[1 + kMtMaxSourceIds], mask[1 + kMtMaxSourceIds];
    const int lead = d->label_id >= 0 ? 1 : 0;
    ids[0] = d->label_id;
    int n = text_to_ids(&d->spm, &d->vocab, text, &d->tokens, ids + lead);
    if (n == 0) return false;
    n += lead;
    for (int i = 0; i < n; ++i) mask[i] = 1;

    MtStepOutputs* given = &d->step_outputs;
    Decoding dec(api, given);
    if (!run_encoder(d, &dec, ids, mask, n) || !prepare_step_inputs(&dec, n)) return false;

    const OutputNames& names = output_names();
    std::vector<const char*> input_names;
    std::vector<const OrtValue*> inputs;
    input_names.reserve(d->decoder_inputs.size());
    inputs.reserve(d->decoder_inputs.size());
    std::vector<int64_t> result;
    bool first = true;
    for (int step = 0;;) {
        dec.switch_data = !first;
        // Names without a value are left out, so the runtime reports the missing input itself.
        input_names.clear();
        inputs.clear();
        for (const MtDecoderInput& in : d->decoder_inputs) {
            const OrtValue* value = bound_value(dec, in);
            if (!value) continue;
            input_names.push_back(in.name.c_str());
            inputs.push_back(value);
        }
        // After the first step the runtime writes into the direction's tensors where it has them;
        // it fails the step rather than write another shape into one.
        const bool into_row = !first && given->logits_value;
        const bool into_caches = !first && given->heads > 0;
        if (into_row) dec.outputs[0] = given->logits_value;
        if (into_caches)
            for (int c = 0; c < kMtSelfCaches; ++c) dec.outputs[1 + c] = given->cache_values[c][step + 1];
        OrtStatus* status = api->Run(d->decoder, nullptr, input_names.data(), inputs.data(), inputs.size(), names.list,
                                     first ? kOutputs : kSelfOutputs, dec.outputs);
        if (into_row) dec.outputs[0] = nullptr;  // they stay the direction's
        if (into_caches)
            for (int c = 0; c < kMtSelfCaches; ++c) dec.outputs[1 + c] = nullptr;
        if (status) {
            char what[48];
            snprintf(what, sizeof what, "[mt] decoder step %d", step);
            mt_ort_log_failure(status, what);
            return false;
        }
        int64_t next = 0, row = 0;
        if (into_row) {
            next = (int64_t)argmax_allowed(given->logits.data(), given->logits.size());
        } else if (const char* why = next_token(api, dec.outputs[0], &next, &row)) {
            app_log("[mt] decoder step %d: %s", step, why);
            return false;
        }
        if (first) {
            if (getenv("TQ_MT_DEBUG")) print_output_shapes(api, dec.outputs);
            step_outputs_make(api, given, dec.outputs, row);
        }
        for (int layer = 0; layer < kMtDecoderLayers; ++layer) {
            for (int kind = 0; kind < kCacheKinds; ++kind) {
                OrtValue** slot = &dec.cache[layer][kind];
                if (kind >= kCrossKey ? first : !into_caches)
                    dec.take(slot, output_index(layer, kind));
                else if (kind < kCrossKey)
                    dec.release(slot);  // the first step's, read by this one for the last time
            }
        }
        if (into_caches) dec.given_length = step + 1;
        for (OrtValue*& v : dec.outputs) dec.release(&v);
        if (next == kMtEndId) break;
        result.push_back(next);
        ++step;
        first = false;
        if (step == kMtMaxOutputIds) break;
        dec.token_data = next;
    }
    *out = ids_to_text(&d->vocab, result.data(), result.size());
    return true;
}
