#include "mt/mt_decode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/app_log.h"
#include "mt/mt_opus.h"

namespace {
constexpr int kCacheKinds = 4;  // self key, self value, cross key, cross value: the output order
constexpr int kCrossKey = 2;
constexpr int kOutputs = 1 + kCacheKinds * kMtDecoderLayers;
constexpr int kDebugOutputs = 5;

// "logits", then per layer "present.L.decoder.key", ".decoder.value", ".encoder.key", ".encoder.value".
struct OutputNames {
    char text[kOutputs][32];
    const char* list[kOutputs];
    OutputNames() {
        static const char* const kParts[kCacheKinds] = {"decoder.key", "decoder.value", "encoder.key", "encoder.value"};
        snprintf(text[0], sizeof text[0], "logits");
        for (int layer = 0; layer < kMtDecoderLayers; ++layer)
            for (int kind = 0; kind < kCacheKinds; ++kind)
                snprintf(text[1 + layer * kCacheKinds + kind], sizeof text[0], "present.%d.%s", layer, kParts[kind]);
        for (int i = 0; i < kOutputs; ++i) list[i] = text[i];
    }
};

const OutputNames& output_names() {
    static const OutputNames names;
    return names;
}

// Every tensor of one translation; whatever is still held is released on every way out.
struct Decoding {
    const OrtFns* api;
    OrtValue* mask = nullptr;
    OrtValue* encoded = nullptr;
    OrtValue* cache[kMtDecoderLayers][kCacheKinds] = {};
    OrtValue* outputs[kOutputs] = {};

    explicit Decoding(const OrtFns* a) : api(a) {}
    ~Decoding() {
        release(&mask);
        release(&encoded);
        for (auto& layer : cache)
            for (OrtValue*& v : layer) release(&v);
        release_outputs();
    }
    void release(OrtValue** v) {
        if (*v) api->ReleaseValue(*v);
        *v = nullptr;
    }
    void release_outputs() {
        for (OrtValue*& v : outputs) release(&v);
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

// What a decoder input is fed, resolved once per translation from its name.
enum InputRole { kUnbound, kToken, kMask, kEncoded, kSwitch, kCache };
struct InputBinding {
    InputRole role;
    int layer, kind;
};

InputBinding binding_of(const std::string& name) {
    if (name == "input_ids") return {kToken, 0, 0};
    if (name == "encoder_attention_mask") return {kMask, 0, 0};
    if (name == "encoder_hidden_states") return {kEncoded, 0, 0};
    if (name == "use_cache_branch") return {kSwitch, 0, 0};
    InputBinding b = {kCache, 0, 0};
    return parse_cache_name(name, &b.layer, &b.kind) ? b : InputBinding{kUnbound, 0, 0};
}

const OrtValue* bound_value(const Decoding& dec, const InputBinding& b, const OrtValue* token,
                            const OrtValue* cache_switch) {
    switch (b.role) {
    case kToken: return token;
    case kMask: return dec.mask;
    case kEncoded: return dec.encoded;
    case kSwitch: return cache_switch;
    case kCache: return dec.cache[b.layer][b.kind];
    case kUnbound: break;
    }
    return nullptr;
}

// Element type and every dimension of a tensor. False when the runtime cannot tell.
bool tensor_shape(const OrtFns* api, const OrtValue* value, int* type, std::vector<int64_t>* dims) {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (mt_ort_failed(api->GetTensorTypeAndShape(value, &info))) return false;
    size_t rank = 0;
    bool ok =
        !mt_ort_failed(api->GetTensorElementType(info, type)) && !mt_ort_failed(api->GetDimensionsCount(info, &rank));
    if (ok) {
        dims->assign(rank, 0);
        ok = !mt_ort_failed(api->GetDimensions(info, dims->data(), rank));
    }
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
// dimensions count as 1. Returns null, or why the logits cannot be read as float32.
const char* next_token(const OrtFns* api, OrtValue* logits, int64_t* token) {
    int type = 0;
    std::vector<int64_t> dims;
    void* data = nullptr;
    if (!logits || !tensor_shape(api, logits, &type, &dims) || mt_ort_failed(api->GetTensorMutableData(logits, &data)))
        return "logits unreadable";
    if (type != kOrtFloat) return "logits are not float32";
    auto dim = [&](size_t i) { return i < dims.size() ? dims[i] : 1; };
    int64_t positions = dim(1), vocab = dim(2);
    bool empty = false;  // a zero dimension anywhere: there is no row to read
    for (int64_t d : dims) empty = empty || d < 1;
    *token = 0;
    if (!empty && vocab >= 2)
        *token = (int64_t)argmax_allowed((const float*)data + (positions - 1) * vocab, (size_t)vocab);
    return nullptr;
}

void print_output_shapes(const OrtFns* api, OrtValue* const* outputs) {
    const OutputNames& names = output_names();
    for (size_t i = 0; i < (size_t)kDebugOutputs; ++i) {
        int type = 0;
        std::vector<int64_t> dims;
        if (!outputs[i] || !tensor_shape(api, outputs[i], &type, &dims)) continue;
        long long d[4] = {0, 0, 0, 0};
        for (size_t k = 0; k < 4 && k < dims.size(); ++k) d[k] = (long long)dims[k];
        fprintf(stderr, "[mt] out[%zu] %s rank=%zu dims=%lld,%lld,%lld,%lld\n", i, names.list[i], dims.size(), d[0],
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

// First-step caches: empty self-attention caches, zero placeholders for the cross-attention ones.
bool prepare_caches(Decoding* dec, float* zeros, int n) {
    const int64_t self_shape[4] = {1, kMtHeads, 0, kMtHeadSize};
    const int64_t cross_shape[4] = {1, kMtHeads, n, kMtHeadSize};
    const size_t cross_bytes = (size_t)n * kMtHeads * kMtHeadSize * sizeof(float);
    for (auto& layer : dec->cache) {
        for (int kind = 0; kind < kCacheKinds; ++kind) {
            bool cross = kind >= kCrossKey;
            layer[kind] = make_tensor(dec->api, cross ? zeros : nullptr, cross ? cross_bytes : 0,
                                      cross ? cross_shape : self_shape, 4, kOrtFloat);
            if (!layer[kind]) return false;
        }
    }
    return true;
}
}  // namespace

size_t mt_argmax(const float* values, size_t count) {
    if (count == 0) return 0;
    float top = values[0];
    size_t top_at = 0, i = 0;
    // The plain scan below, sped up: a block of 64 in which no value beats the best so far is
    // skipped after vector compares; only a block that does is scanned one by one.
    using F4 = float __attribute__((vector_size(16)));
    using I4 = int32_t __attribute__((vector_size(16)));
    constexpr size_t kBlock = 64;
    F4 best = {top, top, top, top};
    for (; i + kBlock <= count; i += kBlock) {
        I4 any = {0, 0, 0, 0};
        for (size_t k = i; k < i + kBlock; k += 16) {
            F4 a, b, c, d;
            memcpy(&a, values + k, sizeof a);
            memcpy(&b, values + k + 4, sizeof b);
            memcpy(&c, values + k + 8, sizeof c);
            memcpy(&d, values + k + 12, sizeof d);
            any |= (I4)(a > best) | (I4)(b > best) | (I4)(c > best) | (I4)(d > best);
        }
        if (!(any[0] | any[1] | any[2] | any[3])) continue;
        for (size_t k = i; k < i + kBlock; ++k) {
            if (values[k] > top) {
                top = values[k];
                top_at = k;
            }
        }
        best = F4{top, top, top, top};
    }
    for (; i < count; ++i) {
        if (values[i] > top) {
            top = values[i];
            top_at = i;
        }
    }
    return top_at;
}

bool mt_translate_text(MtDirection* d, const char* text, std::string* out) {
    out->clear();
    const OrtFns* api = mt_ort_api();
    if (!api || !mt_ort_cpu_memory()) return false;
    // A multi-target model reads its target language from a label id before the source.
    int64_t ids[1 + kMtMaxSourceIds], mask[1 + kMtMaxSourceIds];
    const int lead = d->label_id >= 0 ? 1 : 0;
    ids[0] = d->label_id;
    int n = text_to_ids(&d->spm, &d->vocab, text, ids + lead);
    if (n == 0) return false;
    n += lead;
    for (int i = 0; i < n; ++i) mask[i] = 1;

    Decoding dec(api);
    std::vector<float> zeros((size_t)n * kMtHeads * kMtHeadSize, 0.0f);
    if (!run_encoder(d, &dec, ids, mask, n) || !prepare_caches(&dec, zeros.data(), n)) return false;

    const OutputNames& names = output_names();
    std::vector<InputBinding> bindings;
    for (const std::string& name : d->decoder_inputs) bindings.push_back(binding_of(name));
    std::vector<const char*> input_names;
    std::vector<const OrtValue*> inputs;
    std::vector<int64_t> result;
    int64_t token = kMtStartId;
    bool first = true;
    for (int step = 0;;) {
        int64_t token_data = token;
        bool switch_data = !first;
        const int64_t token_shape[2] = {1, 1}, switch_shape[1] = {1};
        OrtValue* token_value = make_tensor(api, &token_data, sizeof token_data, token_shape, 2, kOrtInt64);
        OrtValue* switch_value = make_tensor(api, &switch_data, sizeof switch_data, switch_shape, 1, kOrtBool);
        if (!token_value || !switch_value) {
            dec.release(&token_value);
            dec.release(&switch_value);
            return false;
        }
        // Names without a value are left out, so the runtime reports the missing input itself.
        input_names.clear();
        inputs.clear();
        for (size_t i = 0; i < bindings.size(); ++i) {
            const OrtValue* value = bound_value(dec, bindings[i], token_value, switch_value);
            if (!value) continue;
            input_names.push_back(d->decoder_inputs[i].c_str());
            inputs.push_back(value);
        }
        OrtStatus* status = api->Run(d->decoder, nullptr, input_names.data(), inputs.data(), inputs.size(), names.list,
                                     kOutputs, dec.outputs);
        dec.release(&token_value);
        dec.release(&switch_value);
        if (status) {
            char what[48];
            snprintf(what, sizeof what, "[mt] decoder step %d", step);
            mt_ort_log_failure(status, what);
            return false;
        }
        int64_t next = 0;
        if (const char* why = next_token(api, dec.outputs[0], &next)) {
            app_log("[mt] decoder step %d: %s", step, why);
            return false;
        }
        if (step == 0 && getenv("TQ_MT_DEBUG")) print_output_shapes(api, dec.outputs);
        for (int layer = 0; layer < kMtDecoderLayers; ++layer) {
            for (int kind = 0; kind < kCacheKinds; ++kind)
                if (kind < kCrossKey || first) dec.take(&dec.cache[layer][kind], 1 + layer * kCacheKinds + kind);
        }
        dec.release_outputs();
        if (next == kMtEndId) break;
        result.push_back(next);
        ++step;
        first = false;
        if (step == kMtMaxOutputIds) break;
        token = next;
    }
    *out = ids_to_text(&d->vocab, result.data(), result.size());
    return true;
}
