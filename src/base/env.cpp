/*
 * Reads environment variables through getenv on each call, with nothing cached here.
 */
#include "base/env.h"

#include <cstdlib>

const char* env_text(const char* name) {
    const char* v = getenv(name);
    return v && *v ? v : nullptr;
}

bool env_flag(const char* name) {
    const char* v = getenv(name);
    return v && v[0] == '1';
}

long long env_clamped(const char* name, long long fallback, long long lo, long long hi) {
    const char* v = env_text(name);
    if (!v) return fallback;
    // strtoll saturates on overflow, so a huge number still ends at a limit.
    long long n = strtoll(v, nullptr, 10);
    return n < lo ? lo : n > hi ? hi : n;
}
