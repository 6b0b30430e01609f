// Translation engine descriptors and their registry.
#pragma once
#include "base/engine_error.h"

struct MtOpenRequest {
    const char* source;  // "auto", "zh", "en"; null = "auto"
    const char* target;
};

struct MtOutput {
    char text[1024];
};

struct MtEngine {
    const char* name;
    int (*open)(void** handle, const MtOpenRequest* request, EngineError* err);
    int (*translate)(void* handle, const char* text, MtOutput* out, EngineError* err);
    void (*close)(void** handle);
};

constexpr int kMtMaxEngines = 8;

// Appends the "opus-mt" descriptor while fewer than 8 are registered (every pipeline start).
void mt_register_builtin();
// First registered descriptor, or null.
const MtEngine* mt_first_engine();
