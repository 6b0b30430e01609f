// Runs the whole recognition path on a WAV file without the overlay: the "wav" source through the
// capture front, the pipeline with a given model folder, and the main tick's intake, which takes
// the published updates into a history and appends final lines and translations to the transcript.
// Used by the tests, the benchmark and the demo.
#pragma once
#include <cstdint>

#include "pipeline/pipeline.h"
#include "pipeline/pipeline_intake.h"

enum HarnessFeed {
    kFeedAsIs = 0,        // the "wav" source as TQ_WAV_FAST says: paced, or fast with a ring that may overflow
    kFeedNoLoss = 1,      // fast, but the source waits while 3 s are waiting in the ring
    kFeedLockstep = 2,    // fast, a chunk at a time, never running ahead of a line the intake has not taken
    kFeedTranslated = 3,  // as kFeedNoLoss, and never running ahead of a sentence waiting for translation
};

struct HarnessOptions {
    const char* wav_path;
    int32_t feed;           // HarnessFeed
    const char* model_dir;  // the folder of the model asr_lang selects; null keeps the environment
    int32_t asr_lang;       // as set_asr_lang: 0 auto, 1 zh, 2 en, 3 bilingual
    int32_t punct;
    const char* punct_dir;  // null keeps the environment
    int32_t translate;
    const char* engine;  // the registered recognition engine to start; null: "sherpa-onnx"
};

// Called for every update the intake takes, with the timestamp of its sentence ("" when none).
using HarnessUpdateFn = void (*)(void* ctx, const LineUpdate* update, const char* stamp);

// Takes the pending updates in place of the harness's own intake (the program's main tick, say).
using HarnessIntakeFn = void (*)(void* ctx);

struct PipelineHarness {
    HarnessUpdateFn on_update;  // may be null
    void* ctx;
    HarnessIntakeFn intake;  // null: the harness's own intake (harness_drain)
    SubtitleIntake lines;    // the program's intake: history, stamps and transcript lines
    uint32_t tick_ms;        // between intakes; 0: 5 ms (the program's idle tick is kTickSlowMs)
};

// Opens the source and starts the pipeline (waiting for the start thread). True when it runs.
bool harness_start(const HarnessOptions* options);
// Takes every pending update through the main tick's intake; returns how many were taken.
int harness_drain(PipelineHarness* h);
// Runs the intake until the file has been played, decoded and polled to its end. True when that happened
// within `timeout_s`.
bool harness_run(PipelineHarness* h, double timeout_s);
// Stops the pipeline and closes the sources.
void harness_stop();
