// The translation engine registry: a fixed array filled at every pipeline start.
#include "mt/mt_engine.h"
#include "mt/mt_opus.h"

namespace {
// Written by the start thread only, before the translation worker starts.
const MtEngine* g_engines[kMtMaxEngines];
int g_engine_count = 0;
}  // namespace

void mt_register_builtin() {
    if (g_engine_count < kMtMaxEngines) g_engines[g_engine_count++] = &kOpusMtEngine;
}

const MtEngine* mt_first_engine() { return g_engine_count > 0 ? g_engines[0] : nullptr; }
