// The recognition pipeline: the shared RecognitionState, the recognition worker, the
// translation worker's queues, start/stop and the pipeline settings.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "asr/asr_engine.h"
#include "asr/transcript.h"
#include "base/engine_error.h"

struct LineUpdate {
    char text[1024];
    char translation[1024];
    char lang[8];
    int32_t is_final;
    int32_t sentence_id;
    SentenceTimes times;  // of the sentence, a translation result's too
};

struct TranslationJob {
    int32_t sentence_id;
    char text[1024];
    SentenceTimes times;
};

struct TranslationResult {
    int32_t sentence_id;
    char text[1024];
    SentenceTimes times;
};

constexpr int kJobQueueLen = 8;
constexpr int kHeldFinalLen = 8;
constexpr int kResultQueueLen = 16;

struct MtEngine;
struct PlatThread;

struct RecognitionState {
    void* asr_instance;
    const AsrEngine* asr_engine;
    void* mt_instance;
    std::atomic<int32_t> mt_ready;
    const MtEngine* mt_engine;
    PlatThread* asr_worker;
    PlatThread* mt_worker;
    std::mutex lock;                  // guards current, the version counters, the segment bookkeeping, both queues
    std::condition_variable mt_wake;  // with `lock`: a job, a request or a stop for the translation worker
    std::atomic<int32_t> started;
    std::atomic<int32_t> stop_requested;
    std::atomic<int32_t> translate_on;
    LineUpdate current;
    int32_t last_sentence_id;
    int32_t current_version;
    int32_t current_seen;
    int32_t in_segment;
    double segment_start;
    float segment_peak_db;
    TranslationJob jobs[kJobQueueLen];
    int32_t jobs_read, jobs_write;
    TranslationResult results[kResultQueueLen];
    int32_t results_read, results_write;
    char engine_name[32];
    std::atomic<int32_t> asr_lang;    // 0 auto, 1 zh, 2 en, 3 bilingual
    std::atomic<int32_t> trans_lang;  // 0 auto, 1 zh, 2 en
    std::atomic<int32_t> punct_on;
    std::atomic<int32_t> mt_release_request;
    std::atomic<int32_t> mt_target_changed;
    std::atomic<int32_t> mt_warmup_request;
    std::atomic<int32_t> starting;
    // Why the last start failed ("" when it did not): written by the start thread before it
    // clears `starting`, read on the UI thread (which alone starts a start) while it is clear.
    char start_error[256];
    // Beyond the shared members: the start thread (joined by the next start or stop) and
    // whether the lock is live, i.e. a start got as far as creating it and no stop removed it.
    PlatThread* start_thread;
    std::atomic<int32_t> lock_live;
    // Passes of the recognition worker's loop, so a harness can tell when audio it saw
    // leave the rings has been decoded and polled.
    std::atomic<uint32_t> worker_passes;
    // Final lines that the main tick had not taken yet when the next sentence replaced `current`;
    // handed out before anything else so no finished sentence is lost between two ticks.
    LineUpdate held_finals[kHeldFinalLen];
    int32_t held_read, held_write;
    // Engine audio time (ms) of the utterance's first text: its duration is measured in audio,
    // so a backlog being caught up (or a file played fast) does not make sentences look short.
    uint64_t segment_start_audio_ms;
    // The session's audio clock: ms of sound the recognition worker has read, carried over a
    // restart (the gap counted at least as the time it took). Written by the worker while it runs
    // and by the start thread before it starts one; the first start sets the origin.
    uint64_t session_audio_ms;
    double session_origin;  // plat_now_seconds() of the first start, 0 before
};

// The one process-wide state.
RecognitionState* pipeline_state();

// Puts RecognitionState back to its start-up values: nothing open or running, the current line
// and the queues empty, settings and requests at 0, the lock not live. For tests, with the
// pipeline stopped.
void pipeline_reset();
// Runs on the start thread; `engine_name` may be null (first registered engine).
void pipeline_start(const char* engine_name);
// Starts the start thread running pipeline_start(`engine_name`) when the pipeline is neither
// started nor starting: stores the name, sets `starting`. True when the thread runs, else false
// (`starting` cleared again when the thread could not be created).
bool pipeline_start_async(const char* engine_name);
void pipeline_stop();
// True when no start runs, the pipeline is not started and the last start failed; its reason in
// `out` (UI thread).
bool pipeline_start_failed(char* out, size_t cap);
// Wakes the translation worker after a request or a stop was set (without `lock` held).
void pipeline_wake_translator(RecognitionState* s);
void set_translation(int on);
void set_asr_lang(int mode);
void set_trans_lang(int target);
void set_punct(int on);

// Publishes a line into `current` under the lock. An untaken final of another sentence that it
// would overwrite is held for the main tick first (the oldest is dropped when seven are held).
// `times` (null: none known) travel with the line.
void pipeline_publish_line(RecognitionState* s, const char* text, const char* lang, int32_t is_final,
                           int32_t sentence_id, const SentenceTimes* times = nullptr);
// Takes the next update for the main tick: a held final line, a translation result (text empty,
// translation set) or a changed current line. True when `out` was filled, false when nothing is left.
bool pipeline_take_update(LineUpdate* out);
// Sum of samples waiting in the capture rings, in milliseconds.
double pipeline_backlog_ms();

// Under `lock`: appends a translation job, dropping the oldest when the queue is full, and wakes
// the translation worker.
void pipeline_queue_job(RecognitionState* s, int32_t sentence_id, const char* text,
                        const SentenceTimes* times = nullptr);
// Takes the lock and appends a translation for the main tick. A full queue (15 unread) keeps
// what it holds: false, and this translation is dropped.
bool pipeline_queue_result(RecognitionState* s, int32_t sentence_id, const char* text,
                           const SentenceTimes* times = nullptr);
// The recognition worker's thread entry; `arg` is the RecognitionState.
void recognition_worker_main(void* arg);
