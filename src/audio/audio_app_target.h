// What the "wasapi-app" text names: a process with its children ("<pid>"), or every process of
// an application by the name the list of sounding applications shows ("name:<application>").
#pragma once
#include <cstdint>

#include "audio/audio.h"

struct AudioAppTarget {
    uint32_t pid;  // 0 when the target is named by `name`
    char name[sizeof(SoundingApp::name)];
};

// Strict decimal: digits only, no overflow; 0 for anything else.
uint32_t audio_parse_pid(const char* text);
// Reads the application text into *out; kErrArgs with the reason for anything it cannot name.
int audio_app_target(const char* text, AudioAppTarget* out, EngineError* err);
