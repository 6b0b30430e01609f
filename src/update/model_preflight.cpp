/*
 * Decides from the files on disk whether a model folder can be used. preflight_kind_of_folder
 * turns a folder name into a kind, and model_preflight clears `why` and passes the folder to the
 * check for that kind. A file that does not open ends as missing, one that opens but fails its
 * parser or model check as refused, and the first such file ends the check. Translation checks
 * share one static metadata buffer, so two must not run at once.
 */
#include "update/model_preflight.h"

#include <cstring>

#include "asr/model_check.h"
#include "asr/onnx_meta.h"
#include "mt/mt_tokenizer.h"
#include "update/catalog_local.h"

namespace {
constexpr size_t kDirCap = 1200;

bool ends_with(const char* text, const char* tail) {
    size_t n = strlen(text), m = strlen(tail);
    // The length test has to come first: both lengths are unsigned, so for "a" and ".onnx" n - m
    // would wrap to a huge offset.
    return n >= m && strcmp(text + n - m, tail) == 0;
}

PreflightVerdict missing(const char* path, UiWhy* why) {
    ui_why(why, "", kUiCheckMissingFile, path);
    return kPreflightMissing;
}

PreflightVerdict check_asr(const char* dir, UiWhy* why) {
    char path[kDirCap];
    const LocalModelSpec& asr = kLocalModels[0];  // every recogniser folder holds the same files
    for (int i = 0; i < asr.file_count; ++i) {
        if (!model_path_join(path, sizeof path, dir, asr.files[i].local) || !model_file_opens(path))
            return missing(path, why);
    }
    // The engine prefers the quantised decoder when the folder has one.
    char encoder[kDirCap], decoder[kDirCap], joiner[kDirCap], tokens[kDirCap];
    bool fits = model_path_join(encoder, sizeof encoder, dir, "encoder-epoch-99-avg-1.int8.onnx") &&
                model_path_join(decoder, sizeof decoder, dir, "decoder-epoch-99-avg-1.int8.onnx") &&
                model_path_join(joiner, sizeof joiner, dir, "joiner-epoch-99-avg-1.int8.onnx") &&
                model_path_join(tokens, sizeof tokens, dir, "tokens.txt");
    // Only the decoder has a fallback. The plain name is not opened here, so a folder with neither
    // decoder is left to the model check.
    if (fits && !model_file_opens(decoder))
        fits = model_path_join(decoder, sizeof decoder, dir, "decoder-epoch-99-avg-1.onnx");
    if (!fits) return missing(dir, why);
    return model_check_transducer(encoder, decoder, joiner, tokens, why) ? kPreflightReady : kPreflightRefused;
}

// Each file of a translation folder parses as what it is.
PreflightVerdict check_mt(const char* dir, UiWhy* why) {
    const LocalModelSpec& mt = kLocalModels[2];
    for (int i = 0; i < mt.file_count; ++i) {
        const char* name = mt.files[i].local;
        char path[kDirCap];
        if (!model_path_join(path, sizeof path, dir, name) || !model_file_opens(path)) return missing(path, why);
        bool ok = true;
        // Stays the reason for .spm and vocab.json files, whose loaders return only a number;
        // onnx_read_meta may replace it. A file of another type passes once it opens.
        UiText reason = kUiCheckBadFormat;
        if (ends_with(name, ".onnx")) {
            static OnnxMeta meta;  // about 20 KB; one check at a time (the update task or the tool)
            ok = onnx_read_meta(path, &meta, &reason) == 0;
        } else if (ends_with(name, ".spm")) {
            SpmModel spm;
            ok = spm_load(&spm, path) == 0;
        } else if (strcmp(name, "vocab.json") == 0) {
            MtVocab vocab;
            ok = vocab_load(&vocab, path) == 0;
        }
        if (!ok) {
            ui_why(why, path, reason);
            return kPreflightRefused;
        }
    }
    return kPreflightReady;
}

PreflightVerdict check_punct(const char* dir, UiWhy* why) {
    char path[kDirCap];
    // The first name that opens decides: a refused model.int8.onnx is not followed by a try of
    // model.onnx.
    for (const char* name : {"model.int8.onnx", "model.onnx"}) {
        if (!model_path_join(path, sizeof path, dir, name) || !model_file_opens(path)) continue;
        return model_check_punct(path, why) ? kPreflightReady : kPreflightRefused;
    }
    // The loop leaves `path` at the last name tried, so it is rebuilt to report the preferred
    // file.
    model_path_join(path, sizeof path, dir, "model.int8.onnx");
    return missing(path, why);
}
}  // namespace

PreflightKind preflight_kind_of_folder(const char* dir) {
    // The match is exact, so a listed folder written with an extra trailing slash gets
    // kPreflightNone.
    for (const LocalModelSpec& m : kLocalModels)
        if (strcmp(dir, m.dir) == 0) return strcmp(m.category, "asr") == 0 ? kPreflightAsr : kPreflightMt;
    if (strcmp(dir, kBilingualModelDir) == 0) return kPreflightAsr;
    if (strcmp(dir, kPunctModelDir) == 0) return kPreflightPunct;
    return kPreflightNone;
}

PreflightVerdict model_preflight(PreflightKind kind, const char* dir, UiWhy* why) {
    *why = UiWhy();
    switch (kind) {
    case kPreflightAsr: return check_asr(dir, why);
    case kPreflightMt: return check_mt(dir, why);
    case kPreflightPunct: return check_punct(dir, why);
    // A folder of no known kind has nothing to check and counts as ready, with `why` left empty.
    default: return kPreflightReady;
    }
}
