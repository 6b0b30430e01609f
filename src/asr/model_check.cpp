#include "asr/model_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "asr/onnx_meta.h"
#include "platform/platform.h"

namespace {
constexpr int kMaxKeys = 10;
constexpr size_t kTokensMaxBytes = 16u << 20;

// Metadata the library reads unconditionally for each encoder type.
struct EncoderKeys {
    const char* model_type;
    const char* keys[kMaxKeys];
};
constexpr EncoderKeys kEncoderKeys[] = {
    {"lstm", {"num_encoder_layers", "T", "decode_chunk_len", "rnn_hidden_size", "d_model"}},
    {"zipformer2",
     {"encoder_dims", "query_head_dims", "value_head_dims", "num_heads", "num_encoder_layers", "cnn_module_kernels",
      "left_context_len", "T", "decode_chunk_len"}},
    {"zipformer",
     {"encoder_dims", "attention_dims", "num_encoder_layers", "cnn_module_kernels", "left_context_len", "T",
      "decode_chunk_len"}},
    {"conformer",
     {"num_encoder_layers", "T", "decode_chunk_len", "left_context", "encoder_dim", "pad_length", "cnn_module_kernel"}},
};
constexpr const char* kDecoderKeys[] = {"vocab_size", "context_size"};
constexpr const char* kPunctKeys[] = {"tokens", "vocab_size", "punctuations", "unk_symbol"};
// The classes the library looks up by name.
constexpr const char* kPunctMarks[] = {"。", "，", "？", "、", "_"};
constexpr int kPunctMarkCount = sizeof kPunctMarks / sizeof kPunctMarks[0];
// Required numbers that may be 0; every other one must be positive (a zero T or vocabulary
// crashes the library, a negative value ends the process).
constexpr const char* kMayBeZero[] = {"left_context", "pad_length"};

const char* base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Fills `why` about the file `path`; false, so a check can `return refuse(...)`.
bool refuse(UiWhy* why, const char* path, UiText reason, const char* a = "", const char* b = "") {
    return ui_why(why, base_name(path), reason, a, b);
}

bool refuse_number(UiWhy* why, const char* path, UiText reason, long long n) {
    char number[24];
    snprintf(number, sizeof number, "%lld", n);
    return refuse(why, path, reason, number);
}

// Reads one file's metadata into `meta`; true when it parses.
bool read_meta(const char* path, OnnxMeta* meta, UiWhy* why) {
    UiText reason = kUiNone;
    if (onnx_read_meta(path, meta, &reason) != 0) return refuse(why, path, reason);
    return true;
}

// A decimal integer or a comma-separated list of them, each positive unless `zero_ok`.
bool numbers_valid(const char* value, bool zero_ok) {
    const char* p = value;
    do {
        if (*p == ',') ++p;
        if (*p < '0' || *p > '9') return false;
        long long v = 0;
        while (*p >= '0' && *p <= '9' && v < 1000000000) v = v * 10 + (*p++ - '0');
        if (v == 0 && !zero_ok) return false;
    } while (*p == ',');
    return *p == 0;
}

bool may_be_zero(const char* key) {
    for (const char* k : kMayBeZero)
        if (strcmp(k, key) == 0) return true;
    return false;
}

// Every key of `keys` present; with `numeric` also a valid number (list).
template <size_t N>
bool require_keys(const OnnxMeta* meta, const char* const (&keys)[N], bool numeric, const char* path, UiWhy* why) {
    for (const char* key : keys) {
        if (!key) continue;
        const char* value = onnx_meta_value(meta, key);
        if (!value) return refuse(why, path, kUiCheckMissingKey, key);
        if (numeric && !numbers_valid(value, may_be_zero(key))) return refuse(why, path, kUiCheckBadValue, key, value);
    }
    return true;
}

bool check_encoder(const char* path, OnnxMeta* meta, UiWhy* why) {
    if (!read_meta(path, meta, why)) return false;
    const char* type = onnx_meta_value(meta, "model_type");
    if (!type) return refuse(why, path, kUiCheckMissingKey, "model_type");
    for (const EncoderKeys& e : kEncoderKeys) {
        if (strcmp(e.model_type, type) != 0) continue;
        if (!require_keys(meta, e.keys, true, path, why)) return false;
        // The library feeds T frames a chunk; an encoder built for another count crashes it.
        long long t = atoll(onnx_meta_value(meta, "T"));
        if (meta->input_dim1 < 0 || meta->input_dim1 == t) return true;
        char frames[24], wanted[24];
        snprintf(frames, sizeof frames, "%lld", meta->input_dim1);
        snprintf(wanted, sizeof wanted, "%lld", t);
        return refuse(why, path, kUiCheckFrames, frames, wanted);
    }
    return refuse(why, path, kUiCheckUnknownType, type);
}

bool check_tokens(const char* path, UiWhy* why) {
    FileBytes file;
    int rc = plat_file_read_all(path, kTokensMaxBytes, &file);
    if (rc != kReadOk) return refuse(why, path, rc == kReadEmpty ? kUiCheckFileEmpty : kUiCheckFileUnreadable);
    int line = 1, fields = 0, bad_line = 0;
    bool in_field = false;
    for (size_t i = 0; i <= file.size && !bad_line; ++i) {
        unsigned char c = i < file.size ? file.data[i] : '\n';
        if (c == '\n') {
            if (fields > 2) bad_line = line;
            ++line;
            fields = 0;
            in_field = false;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            in_field = false;
        } else if (!in_field) {
            in_field = true;
            ++fields;
        }
    }
    plat_file_free(&file);
    if (!bad_line) return true;
    return refuse_number(why, path, kUiCheckTokensLine, bad_line);
}
}  // namespace

bool model_check_transducer(const char* encoder, const char* decoder, const char* joiner, const char* tokens,
                            UiWhy* why) {
    OnnxMeta meta_store;  // about 20 KB; only ever on the start thread or the worker
    OnnxMeta* meta = &meta_store;
    if (!check_encoder(encoder, meta, why)) return false;
    if (!read_meta(decoder, meta, why)) return false;
    if (!require_keys(meta, kDecoderKeys, true, decoder, why)) return false;
    if (meta->graph_outputs != 1) return refuse_number(why, decoder, kUiCheckOutputs, meta->graph_outputs);
    if (!read_meta(joiner, meta, why)) return false;
    return check_tokens(tokens, why);
}

bool model_check_punct(const char* model, UiWhy* why) {
    OnnxMeta meta_store;  // about 20 KB; only ever on the start thread or the worker
    OnnxMeta* meta = &meta_store;
    if (!read_meta(model, meta, why)) return false;
    if (!require_keys(meta, kPunctKeys, false, model, why)) return false;
    // The library ends the process when the vocabulary and its size disagree.
    const char* vocab = onnx_meta_value(meta, "vocab_size");
    long long tokens = onnx_meta_bars(meta, "tokens") + 1;
    if (!numbers_valid(vocab, false) || atoll(vocab) != tokens) {
        char count[24];
        snprintf(count, sizeof count, "%lld", tokens);
        return refuse(why, model, kUiCheckTokenCount, count, vocab);
    }
    // It feeds two int32 tensors by position and sizes its classes by the first output's last
    // dimension; anything else fails inside the runtime or reads past the output.
    for (int i = 0; i < 2; ++i) {
        if (meta->graph_inputs > i && meta->input_types[i] == kOnnxInt32) continue;
        return refuse_number(why, model, kUiCheckInputType, i + 1);
    }
    if (meta->output_rank != 3 || meta->output_last_dim <= 0) return refuse(why, model, kUiCheckOutputShape);
    // It throws when the unknown-word symbol is not a token or a mark it places is not a class.
    char unk[kOnnxValueCap];
    snprintf(unk, sizeof unk, "%s", onnx_meta_value(meta, "unk_symbol"));
    const char* unk_items[] = {unk};
    OnnxListProbe probes[] = {{"tokens", unk_items, 1, 0}, {"punctuations", kPunctMarks, kPunctMarkCount, 0}};
    UiText failed = kUiNone;
    if (onnx_read_meta_probed(model, meta, probes, 2, &failed) != 0) return refuse(why, model, failed);
    if (!(probes[0].found & 1)) return refuse(why, model, kUiCheckUnkSymbol, unk);
    for (int i = 0; i < kPunctMarkCount; ++i)
        if (!(probes[1].found & (1u << i))) return refuse(why, model, kUiCheckNoMark, kPunctMarks[i]);
    return true;
}

bool model_check_transducer(const char* encoder, const char* decoder, const char* joiner, const char* tokens, char* why,
                            size_t why_cap) {
    UiWhy reason;
    bool ok = model_check_transducer(encoder, decoder, joiner, tokens, &reason);
    ui_why_format(&reason, kUiLangZh, why, why_cap);
    return ok;
}

bool model_check_punct(const char* model, char* why, size_t why_cap) {
    UiWhy reason;
    bool ok = model_check_punct(model, &reason);
    ui_why_format(&reason, kUiLangZh, why, why_cap);
    return ok;
}

bool model_file_opens(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f) fclose(f);
    return f != nullptr;
}

bool model_path_join(char* out, size_t cap, const char* folder, const char* name) {
    int n = snprintf(out, cap, "%s/%s", folder, name);
    if (n >= 0 && (size_t)n < cap) return true;
    if (cap) out[0] = 0;
    return false;
}
