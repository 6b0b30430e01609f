#include "update/model_preflight.h"

#include <cstdio>
#include <cstring>

#include "asr/model_check.h"
#include "asr/onnx_meta.h"
#include "base/text_utf8.h"
#include "mt/mt_tokenizer.h"
#include "update/catalog_local.h"

namespace {
constexpr size_t kDirCap = 1200;

bool ends_with(const char* text, const char* tail) {
    size_t n = strlen(text), m = strlen(tail);
    return n >= m && strcmp(text + n - m, tail) == 0;
}

PreflightVerdict missing(const char* path, char* why, size_t cap) {
    snprintf(why, cap, "缺少 %s", path);
    return kPreflightMissing;
}

PreflightVerdict check_asr(const char* dir, char* why, size_t cap) {
    char path[kDirCap];
    const LocalModelSpec& asr = kLocalModels[0];  // every recogniser folder holds the same files
    for (int i = 0; i < asr.file_count; ++i) {
        if (!model_path_join(path, sizeof path, dir, asr.files[i].local) || !model_file_opens(path))
            return missing(path, why, cap);
    }
    // The engine prefers the quantised decoder when the folder has one.
    char encoder[kDirCap], decoder[kDirCap], joiner[kDirCap], tokens[kDirCap];
    bool fits = model_path_join(encoder, sizeof encoder, dir, "encoder-epoch-99-avg-1.int8.onnx") &&
                model_path_join(decoder, sizeof decoder, dir, "decoder-epoch-99-avg-1.int8.onnx") &&
                model_path_join(joiner, sizeof joiner, dir, "joiner-epoch-99-avg-1.int8.onnx") &&
                model_path_join(tokens, sizeof tokens, dir, "tokens.txt");
    if (fits && !model_file_opens(decoder))
        fits = model_path_join(decoder, sizeof decoder, dir, "decoder-epoch-99-avg-1.onnx");
    if (!fits) return missing(dir, why, cap);
    return model_check_transducer(encoder, decoder, joiner, tokens, why, cap) ? kPreflightReady : kPreflightRefused;
}

// Each file of a translation folder parses as what it is.
PreflightVerdict check_mt(const char* dir, char* why, size_t cap) {
    const LocalModelSpec& mt = kLocalModels[2];
    for (int i = 0; i < mt.file_count; ++i) {
        const char* name = mt.files[i].local;
        char path[kDirCap];
        if (!model_path_join(path, sizeof path, dir, name) || !model_file_opens(path)) return missing(path, why, cap);
        bool ok = true;
        char reason[256] = "格式不对";
        if (ends_with(name, ".onnx")) {
            static OnnxMeta meta;  // about 20 KB; one check at a time (the update task or the tool)
            ok = onnx_read_meta(path, &meta, reason, sizeof reason) == 0;
        } else if (ends_with(name, ".spm")) {
            SpmModel spm;
            ok = spm_load(&spm, path) == 0;
        } else if (strcmp(name, "vocab.json") == 0) {
            MtVocab vocab;
            ok = vocab_load(&vocab, path) == 0;
        }
        if (!ok) {
            snprintf(why, cap, "%s: %s", path, reason);
            return kPreflightRefused;
        }
    }
    return kPreflightReady;
}

PreflightVerdict check_punct(const char* dir, char* why, size_t cap) {
    char path[kDirCap];
    for (const char* name : {"model.int8.onnx", "model.onnx"}) {
        if (!model_path_join(path, sizeof path, dir, name) || !model_file_opens(path)) continue;
        return model_check_punct(path, why, cap) ? kPreflightReady : kPreflightRefused;
    }
    model_path_join(path, sizeof path, dir, "model.int8.onnx");
    return missing(path, why, cap);
}
}  // namespace

PreflightKind preflight_kind_of_folder(const char* dir) {
    for (const LocalModelSpec& m : kLocalModels)
        if (strcmp(dir, m.dir) == 0) return strcmp(m.category, "asr") == 0 ? kPreflightAsr : kPreflightMt;
    if (strcmp(dir, kBilingualModelDir) == 0) return kPreflightAsr;
    if (strcmp(dir, kPunctModelDir) == 0) return kPreflightPunct;
    return kPreflightNone;
}

PreflightVerdict model_preflight(PreflightKind kind, const char* dir, char* why, size_t why_cap) {
    if (why_cap) why[0] = 0;
    switch (kind) {
    case kPreflightAsr: return check_asr(dir, why, why_cap);
    case kPreflightMt: return check_mt(dir, why, why_cap);
    case kPreflightPunct: return check_punct(dir, why, why_cap);
    default: return kPreflightReady;
    }
}
