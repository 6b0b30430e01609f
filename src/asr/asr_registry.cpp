// The recognition engine registry: a fixed array filled at pipeline starts (and by tests).
#include <cstring>

#include "asr/asr_engine.h"
#include "asr/sherpa_engine.h"

namespace {
// Written only while no recognition worker runs: by the start thread, or by a test before a start.
const AsrEngine* g_engines[kAsrMaxEngines];
int g_engine_count = 0;
}  // namespace

void asr_register(const AsrEngine* engine) {
    if (engine && g_engine_count < kAsrMaxEngines) g_engines[g_engine_count++] = engine;
}

void asr_register_builtin() {
    if (!asr_find_engine(kSherpaEngine.name)) asr_register(&kSherpaEngine);
}

const AsrEngine* asr_find_engine(const char* name) {
    if (g_engine_count == 0) return nullptr;
    if (!name) return g_engines[0];
    for (int i = 0; i < g_engine_count; ++i)
        if (strcmp(g_engines[i]->name, name) == 0) return g_engines[i];
    return nullptr;
}
