// Recognition engine descriptors and their registry.
#pragma once
#include <cstdint>

#include "base/engine_error.h"

struct AsrOpenOptions {
    const char* language;  // "zh", "en", "bilingual", "auto"
    int32_t punctuation;
};

struct AsrResult {
    char text[1024];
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

// Appends `engine` while fewer than 8 are registered.
void asr_register(const AsrEngine* engine);
// The engine named `name`; null takes the first registered one. Null when none matches.
const AsrEngine* asr_find_engine(const char* name);
