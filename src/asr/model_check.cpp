#include "asr/model_check.h"

#include <cstdio>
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
     {"encoder_dims", "query_head_dims", "value_head_dims", "num_heads", "num_encoder_layers",
      "cnn_module_kernels", "left_context_len", "T", "decode_chunk_len"}},
    {"zipformer",
     {"encoder_dims", "attention_dims", "num_encoder_layers", "cnn_module_kernels", "left_context_len", "T",
      "decode_chunk_len"}},
    {"conformer",
     {"num_encoder_layers", "T", "decode_chunk_len", "left_context", "encoder_dim", "pad_length",
      "cnn_module_kernel"}},
};
constexpr const char* kDecoderKeys[] = {"vocab_size", "context_size"};
constexpr const char* kPunctKeys[] = {"tokens", "vocab_size", "punctuations", "unk_symbol"};

const char* base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

int refuse(char* why, size_t cap, const char* path, const char* reason) {
    snprintf(why, cap, "%s: %s", base_name(path), reason);
    return 1;
}

int refuse_key(char* why, size_t cap, const char* path, const char* key) {
    char reason[128];
    snprintf(reason, sizeof reason, "缺少元数据 %s", key);
    return refuse(why, cap, path, reason);
}

// Reads one file's metadata into `meta`; 0 when it parses.
int read_meta(const char* path, OnnxMeta* meta, char* why, size_t cap) {
    char reason[128];
    if (onnx_read_meta(path, meta, reason, sizeof reason) != 0) return refuse(why, cap, path, reason);
    return 0;
}

template <size_t N>
int require_keys(const OnnxMeta* meta, const char* const (&keys)[N], const char* path, char* why, size_t cap) {
    for (const char* key : keys)
        if (key && !onnx_meta_value(meta, key)) return refuse_key(why, cap, path, key);
    return 0;
}

int check_encoder(const char* path, OnnxMeta* meta, char* why, size_t cap) {
    if (read_meta(path, meta, why, cap)) return 1;
    const char* type = onnx_meta_value(meta, "model_type");
    if (!type) return refuse_key(why, cap, path, "model_type");
    for (const EncoderKeys& e : kEncoderKeys)
        if (strcmp(e.model_type, type) == 0) return require_keys(meta, e.keys, path, why, cap);
    char reason[128 + kOnnxValueCap];
    snprintf(reason, sizeof reason, "未知的 model_type %s", type);
    return refuse(why, cap, path, reason);
}

int check_tokens(const char* path, char* why, size_t cap) {
    FileBytes file;
    int rc = plat_file_read_all(path, kTokensMaxBytes, &file);
    if (rc != kReadOk) return refuse(why, cap, path, rc == kReadEmpty ? "文件为空" : "文件读不出");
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
    if (!bad_line) return 0;
    char reason[96];
    snprintf(reason, sizeof reason, "第 %d 行超过两个字段", bad_line);
    return refuse(why, cap, path, reason);
}
}  // namespace

int model_check_transducer(const char* encoder, const char* decoder, const char* joiner, const char* tokens,
                           char* why, size_t why_cap) {
    OnnxMeta meta_store;  // about 20 KB; only ever on the start thread or the worker
    OnnxMeta* meta = &meta_store;
    if (check_encoder(encoder, meta, why, why_cap)) return 1;
    if (read_meta(decoder, meta, why, why_cap)) return 1;
    if (require_keys(meta, kDecoderKeys, decoder, why, why_cap)) return 1;
    if (meta->graph_outputs != 1) {
        char reason[96];
        snprintf(reason, sizeof reason, "输出有 %d 个（应为 1 个）", meta->graph_outputs);
        return refuse(why, why_cap, decoder, reason);
    }
    if (read_meta(joiner, meta, why, why_cap)) return 1;
    return check_tokens(tokens, why, why_cap);
}

int model_check_punct(const char* model, char* why, size_t why_cap) {
    OnnxMeta meta_store;  // about 20 KB; only ever on the start thread or the worker
    OnnxMeta* meta = &meta_store;
    if (read_meta(model, meta, why, why_cap)) return 1;
    if (require_keys(meta, kPunctKeys, model, why, why_cap)) return 1;
    // The library throws when the full stop is not among the classes it can emit.
    const char* marks = onnx_meta_value(meta, "punctuations");
    if (!strstr(marks, "。")) return refuse(why, why_cap, model, "punctuations 里没有“。”");
    return 0;
}

int model_file_opens(const char* path) {
    FILE* f = fopen(path, "rb");
    if (f) fclose(f);
    return f != nullptr;
}

int model_path_join(char* out, size_t cap, const char* folder, const char* name) {
    int n = snprintf(out, cap, "%s/%s", folder, name);
    if (n >= 0 && (size_t)n < cap) return 1;
    if (cap) out[0] = 0;
    return 0;
}
