/*
 * Keeps a fixed table of borrowed descriptor pointers and scans it in registration order, so the
 * first of two equal names wins and descriptors must outlive their use.
 */
#include <cstring>

#include "asr/asr_engine.h"

namespace {
const AsrEngine* g_engines[kAsrMaxEngines];
int g_engine_count = 0;
}  // namespace

void asr_register(const AsrEngine* engine) {
    if (engine && g_engine_count < kAsrMaxEngines) g_engines[g_engine_count++] = engine;
}

const AsrEngine* asr_find_engine(const char* name) {
    if (g_engine_count == 0) return nullptr;
    if (!name) return g_engines[0];
    for (int i = 0; i < g_engine_count; ++i)
        if (strcmp(g_engines[i]->name, name) == 0) return g_engines[i];
    return nullptr;
}
