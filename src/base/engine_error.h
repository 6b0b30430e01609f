// The error record filled by audio backends and by recognition and translation engines.
#pragma once
#include <cstdint>

struct EngineError {
    int32_t code;
    char message[256];
};

// Sets code and a formatted message; returns the code so callers can `return engine_error(...)`.
int engine_error(EngineError* err, int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
