// Recognition engine descriptors and their registry.
#pragma once
#include <cstdint>

#include "base/engine_error.h"

struct AsrOpenOptions {
    const char* language;  // "zh", "en", "bilingual", "auto"
    int32_t punctuation;
};

// Bytes of a recognised text with its NUL, as many as the pipeline's lines hold: an utterance is
// read, kept and handed on whole as far as the overlay and the transcript take it.
constexpr int kAsrTextCap = 1024;

struct AsrResult {
    char text[kAsrTextCap];
    char lang[8];
    int32_t is_final;
    uint64_t audio_ms;
};

struct AsrEngine {
    const char* name;
    int (*open)(void** handle, const AsrOpenOptions* options, EngineError* err);
    int (*accept)(void* handle, const int16_t* samples, uint32_t count, EngineError* err);
    // kOk with a new result, kErrNothingNew, or kErrArgs.
    int (*poll)(void* handle, AsrResult* result);
    void (*reset)(void* handle);
    void (*reset_again)(void* handle);  // the descriptor's second reset entry, bound to the same routine
    void (*close)(void** handle);
};

constexpr int kAsrMaxEngines = 8;
// The built-in engine's name, the one recognition is started with.
constexpr const char* kAsrDefaultEngine = "sherpa-onnx";

// Appends `engine` while fewer than 8 are registered.
void asr_register(const AsrEngine* engine);
// Appends the built-in "sherpa-onnx" descriptor unless it is registered already (every pipeline
// start: a second start finds it there).
void asr_register_builtin();
// The engine named `name`; null takes the first registered one. Null when none matches.
const AsrEngine* asr_find_engine(const char* name);
