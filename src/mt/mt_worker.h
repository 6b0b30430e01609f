// What the tests need of the translation worker beyond its thread entry (mt_engine.h).
#pragma once
#include <cstdint>

// The worker's monotonic clock (seconds) and its idle sleep.
struct MtWorkerClock {
    double (*now)();
    void (*sleep_ms)(uint32_t ms);
};
// Replaces the clock for workers started afterwards; null restores the platform clock.
void mt_worker_set_clock(const MtWorkerClock* clock);
// Forgets failed openings, as at process start (a pipeline restart keeps them).
void mt_worker_reset_retry();
