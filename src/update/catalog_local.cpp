/*
 * Decides from fixed file lists whether speech and translation models are on disk, so that the
 * program can start without a catalogue. Each lookup ends in file_in, which tries the data folder
 * and then the current folder; the completeness tests, the start-up test and the guide's rows are
 * built on it. The functions ending in _at take the root as an argument, and their namesakes fetch
 * it through data_root first. Nothing is cached, so each call looks at the disk again.
 */
#include "update/catalog_local.h"

#include <cstdio>

#include "asr/punct.h"
#include "base/env.h"
#include "base/text_utf8.h"
#include "platform/platform.h"
#include "update/catalog.h"

namespace {
constexpr LocalModelFile kAsrFiles[] = {
    {"encoder-epoch-99-avg-1.int8.onnx", "encoder-epoch-99-avg-1.int8.onnx"},
    {"decoder-epoch-99-avg-1.onnx", "decoder-epoch-99-avg-1.onnx"},
    {"joiner-epoch-99-avg-1.int8.onnx", "joiner-epoch-99-avg-1.int8.onnx"},
    {"tokens.txt", "tokens.txt"},
};
// Lookups use the second name of each pair; the two onnx files are stored under shorter names than
// their remote ones.
constexpr LocalModelFile kMtFiles[] = {
    {"config.json", "config.json"},
    {"source.spm", "source.spm"},
    {"target.spm", "target.spm"},
    {"vocab.json", "vocab.json"},
    {"onnx/encoder_model_quantized.onnx", "onnx/encoder.onnx"},
    {"onnx/decoder_model_merged_quantized.onnx", "onnx/decoder.onnx"},
};
constexpr int kAsrFileCount = sizeof kAsrFiles / sizeof kAsrFiles[0];
constexpr int kMtFileCount = sizeof kMtFiles / sizeof kMtFiles[0];

// A regular file larger than the minimum; a folder or a short file counts as missing.
bool file_counts(const char* path, long long min_bytes) {
    // Opening the file proves that it can be read, which its size alone would not. The limit is
    // exclusive: with a minimum of 1024, a file of 1024 bytes is missing and one of 1025 counts.
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    fclose(f);
    return !plat_dir_exists(path) && plat_file_size(path) > min_bytes;
}

// A failed lookup leaves an empty root, which makes file_in skip its first try and search only
// relative to the current folder.
void data_root(char* root, size_t cap) {
    if (plat_home_dir(kPlatHomeData, root, cap) != kPlatOk) root[0] = 0;
}
}  // namespace

// Row order matters: models_ready_at takes rows 0 and 1 as the recognisers, and
// local_translation_ready takes rows 2 and 3 as the translators.
const LocalModelSpec kLocalModels[kLocalModelCount] = {
    {kUiModelAsrZh, "k2-fsa/sherpa-onnx-streaming-zipformer-zh-14M-2023-02-23",
     "models/sherpa-onnx-streaming-zipformer-zh-14M-2023", "asr", kAsrFiles, kAsrFileCount},
    {kUiModelAsrEn, "k2-fsa/sherpa-onnx-streaming-zipformer-en-20M-2023-02-17",
     "models/sherpa-onnx-streaming-zipformer-en-20M-2023", "asr", kAsrFiles, kAsrFileCount},
    {kUiModelMtZhEn, "Helsinki-NLP/opus-mt-zh-en", "models/opus-mt-zh-en", "mt", kMtFiles, kMtFileCount},
    {kUiModelMtEnZh, "Helsinki-NLP/opus-mt-en-zh", "models/opus-mt-en-zh", "mt", kMtFiles, kMtFileCount},
};

namespace {

// The recogniser's default model, the bilingual one, is not a row of the table but starts
// recognition just as well: without it here a user who installed only that model would meet the
// guide at every start.
constexpr const char* kBilingualAsrDir = kBilingualModelDir;

bool file_in(const char* root, const char* dir, const char* name, char* out, size_t cap,
             long long min_bytes = kLocalModelMinBytes) {
    if (cap) out[0] = 0;
    char path[1200];
    if (root && root[0]) {
        snprintf(path, sizeof path, "%s%c%s%c%s", root, kPlatSep, dir, kPlatSep, name);
        if (file_counts(path, min_bytes)) return text_copy(out, cap, path), true;
    }
    // Here `dir` is used as it stands, which is also how an absolute folder named in the
    // environment is reached.
    snprintf(path, sizeof path, "%s%c%s", dir, kPlatSep, name);
    if (file_counts(path, min_bytes)) return text_copy(out, cap, path), true;
    return false;
}

// Each file is searched for separately, so a model counts as complete even when some files lie
// under the root and others under the current folder.
bool files_complete(const char* root, const char* dir, const LocalModelFile* files, int count) {
    char path[1200];
    for (int i = 0; i < count; ++i)
        if (!file_in(root, dir, files[i].local, path, sizeof path)) return false;
    return true;
}

// The files the recogniser reads from a model folder; it takes the quantised decoder where the
// folder has one.
bool recogniser_complete(const char* root, const char* dir, long long min_bytes) {
    char path[1200];
    auto has = [&](const char* name) { return file_in(root, dir, name, path, sizeof path, min_bytes); };
    // Either decoder will do, but the other three names are required; the chain stops at the first
    // one missing.
    return has("encoder-epoch-99-avg-1.int8.onnx") && has("joiner-epoch-99-avg-1.int8.onnx") && has("tokens.txt") &&
           (has("decoder-epoch-99-avg-1.int8.onnx") || has("decoder-epoch-99-avg-1.onnx"));
}

}  // namespace

bool local_model_file_at(const char* root, int row, const char* name, char* out, size_t cap) {
    // Cleared before the row is checked, so a refused row or name also leaves an empty path.
    if (cap) out[0] = 0;
    if (row < 0 || row >= kLocalModelCount || !name) return false;
    return file_in(root, kLocalModels[row].dir, name, out, cap);
}

bool local_model_file(int row, const char* name, char* out, size_t cap) {
    char root[1024];
    data_root(root, sizeof root);
    return local_model_file_at(root, row, name, out, cap);
}

bool local_model_complete_at(const char* root, int row) {
    if (row < 0 || row >= kLocalModelCount) return false;
    const LocalModelSpec& model = kLocalModels[row];
    return files_complete(root, model.dir, model.files, model.file_count);
}

bool local_model_complete(int row) {
    char root[1024];
    data_root(root, sizeof root);
    return local_model_complete_at(root, row);
}

int local_models_complete_count() {
    char root[1024];
    data_root(root, sizeof root);
    int n = 0;
    for (int row = 0; row < kLocalModelCount; ++row)
        if (local_model_complete_at(root, row)) ++n;
    return n;
}

// Any one complete recogniser is enough. Translation and punctuation models play no part, since
// recognition starts without them.
bool models_ready_at(const char* root) {
    if (local_model_complete_at(root, 0) || local_model_complete_at(root, 1) ||
        recogniser_complete(root, kBilingualAsrDir, kLocalModelMinBytes))
        return true;
    // A recogniser folder named in the environment is the user's own choice: its files need only
    // be there (the recogniser's pre-flight judges them), not have a downloaded model's size.
    for (const char* name : {"TQ_MODEL_DIR", "TQ_MODEL_ZH", "TQ_MODEL_EN"}) {
        const char* dir = env_text(name);
        // With a minimum of 0 a single byte is enough, but an empty file still counts as missing.
        if (dir && recogniser_complete(root, dir, 0)) return true;
    }
    return false;
}

bool models_ready() {
    // Once the catalogue lists a model its answer is final, even when it is no; the built-in table
    // and the environment folders are then not consulted.
    if (catalogue_has_models()) return catalogue_models_ready();
    char root[1024];
    data_root(root, sizeof root);
    return models_ready_at(root);
}

// Rows 0 to 3 come from the table, 4 is the bilingual recogniser and 5 the punctuation model; any
// other n gives an empty row with no files.
LocalShown local_shown(int n) {
    char root[1024], path[1200];
    data_root(root, sizeof root);
    if (n >= 0 && n < kLocalModelCount) {
        const LocalModelSpec& model = kLocalModels[n];
        LocalShown row{ui_text(model.label), model.category, model.file_count, 0};
        for (int i = 0; i < model.file_count; ++i)
            row.present += file_in(root, model.dir, model.files[i].local, path, sizeof path) ? 1 : 0;
        return row;
    }
    if (n == kLocalModelCount) {
        LocalShown row{ui_text(kUiModelLocalBilingual), "asr", 4, 0};
        auto has = [&](const char* name) { return file_in(root, kBilingualAsrDir, name, path, sizeof path); };
        // The two decoders count as one file, so `present` cannot exceed the 4 in `files`. An
        // encoder, the tokens and both decoders give 1 + 0 + 1 + 1 = 3.
        row.present = (has("encoder-epoch-99-avg-1.int8.onnx") ? 1 : 0) +
                      (has("joiner-epoch-99-avg-1.int8.onnx") ? 1 : 0) + (has("tokens.txt") ? 1 : 0) +
                      (has("decoder-epoch-99-avg-1.int8.onnx") || has("decoder-epoch-99-avg-1.onnx") ? 1 : 0);
        return row;
    }
    if (n == kLocalModelCount + 1)
        return LocalShown{ui_text(kUiModelLocalPunct), "punct", 1, punct_model_present() ? 1 : 0};
    return LocalShown{"", "other", 0, 0};
}

// One direction is enough; the other may be missing.
bool local_translation_ready() { return local_model_complete(2) || local_model_complete(3); }
