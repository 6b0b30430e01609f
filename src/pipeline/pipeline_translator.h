// The translation worker: its thread entry, and what the tests replace or reset.
#pragma once
#include <cstdint>

// Translation worker thread entry; `arg` points to the slot number (0).
void pipeline_translation_main(void* arg);

// The worker's monotonic clock (seconds) and its idle wait, which work may end early.
struct MtWorkerClock {
    double (*now)();
    void (*idle_wait_ms)(uint32_t ms);
};
// Replaces the clock for workers started afterwards; null restores the platform clock.
void pipeline_translator_set_clock(const MtWorkerClock* clock);
// Forgets failed openings, as at process start (a pipeline restart keeps them).
void pipeline_translator_reset_retry();
// The model files changed: the next opening runs at once, whatever failed before (any thread).
void pipeline_translator_retry_soon();
// The last opening of the translation engine failed (any thread).
bool pipeline_translator_open_failing();
