// The built-in table of the four local models, usable without a manifest, and the start-up test
// whether recognition can start.
#pragma once
#include <cstddef>

#include "base/ui_text.h"

struct LocalModelFile {
    const char* remote;  // name in the model's repository (documents the source only)
    const char* local;   // name inside the model folder
};

struct LocalModelSpec {
    UiText label;
    const char* repo;  // owner/repository the model comes from
    const char* dir;   // folder relative to the program directory
    const char* category;
    const LocalModelFile* files;
    int file_count;
};

constexpr int kLocalModelCount = 4;
// The recogniser's default model and the punctuation model: folders the engines read that are
// not rows of the table.
constexpr const char* kBilingualModelDir = "models/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20";
constexpr const char* kPunctModelDir = "models/punct-ct-transformer-zh-en-int8";
extern const LocalModelSpec kLocalModels[kLocalModelCount];

// A file counts when it opens for reading and holds more than this many bytes.
constexpr long long kLocalModelMinBytes = 1024;

// Finds a model file: first <root>/<dir>/<name>, then <dir>/<name> relative to the current folder.
// `root` is the program directory. True and the path in `out` when found, else false and "".
bool local_model_file_at(const char* root, int row, const char* name, char* out, size_t cap);
bool local_model_file(int row, const char* name, char* out, size_t cap);
// True when every file of row 0..3 is found; other rows answer false.
bool local_model_complete_at(const char* root, int row);
bool local_model_complete(int row);
int local_models_complete_count();

// True when recognition can start: without a catalogue, when row 0 or row 1 is complete, or the
// recogniser's default (bilingual) model is, or a folder named by TQ_MODEL_DIR, TQ_MODEL_ZH or
// TQ_MODEL_EN holds a recogniser's files.
bool models_ready_at(const char* root);
bool models_ready();

// What the program folder holds without a manifest, as the guide lists it: the four rows of the
// table, then the bilingual recogniser, then the punctuation model.
constexpr int kLocalShownCount = kLocalModelCount + 2;
struct LocalShown {
    const char* label;
    const char* category;  // "asr", "mt" or "punct"
    int files;             // the files the model needs
    int present;           // ... and how many of them are found
};
LocalShown local_shown(int n);
// A translation model is complete (row 2 or 3).
bool local_translation_ready();
