// The recognition pipeline: the shared RecognitionState, the recognition worker, the
// translation worker's queues, start/stop and the pipeline settings.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "asr/asr_engine.h"
#include "base/engine_error.h"
#include "pipeline/pipeline_transcript.h"

struct LineUpdate {
    char text[kAsrTextCap];  // the recognised text as the engine gave it
    char translation[1024];
    char lang[8];
    int32_t is_final;
    int32_t sentence_id;
    SentenceTimes times;  // of the sentence, a translation result's too
};

struct TranslationJob {
    int32_t sentence_id;
    char text[kAsrTextCap];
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

// The bits of RecognitionState::mt_requests: raised by the setters, each taken (cleared) by the
// translation worker when it acts on it.
enum MtRequest : uint32_t {
    kMtRequestRelease = 1u << 0,  // translation switched off: release the model
    kMtRequestTarget = 1u << 1,   // the target changed: an open session is for the old one
    kMtRequestWarmUp = 1u << 2,   // load and warm up the model; waits while translation is off
};

// The pipeline's shared record, grouped by who writes what.
struct RecognitionState {
    // Settings and requests: written by the UI thread through the setters, read without the lock
    // by the start thread and the workers. Besides, each start clears `translate_on` on the start
    // thread (the main tick sets it again once it sees `started`), and the translation worker
    // takes the request bits it acts on.
    std::atomic<int32_t> asr_lang;    // an AsrLang, used by the next start
    std::atomic<int32_t> punct_on;    // used by the next start
    std::atomic<int32_t> trans_lang;  // a TransLang
    std::atomic<int32_t> translate_on;
    std::atomic<uint32_t> mt_requests;  // MtRequest bits

    // Start and stop. Only the UI thread starts a start (it writes `engine_name` and
    // `start_thread` and sets `starting` while none runs) and runs pipeline_stop. The start thread
    // writes the engines, the worker threads, `start_result` and `lock_live`, sets `started` and
    // then clears `starting`; the stop closes the engines and clears `started` after joining the
    // workers. The workers read `stop_requested` and the engines of this group, and write none.
    std::atomic<int32_t> starting;
    std::atomic<int32_t> started;
    std::atomic<int32_t> stop_requested;
    char engine_name[32];
    // How the last start ended: kOk, or the code and the reason a failed one gives the UI, which
    // reads it while `starting` is clear.
    EngineError start_result;
    PlatThread* start_thread;  // joined by the next start or the stop
    const AsrEngine* asr_engine;
    void* asr_instance;  // used by the recognition worker while it runs
    const MtEngine* mt_engine;
    PlatThread* asr_worker;
    PlatThread* mt_worker;
    // A start got as far as opening the mailbox and no stop has closed it (the main tick takes
    // nothing before).
    std::atomic<int32_t> lock_live;

    // The mailbox, every field under `lock`, which is never held across an engine call. The
    // recognition worker publishes `current` and queues jobs, the translation worker takes jobs
    // and queues results, the main tick takes updates (pipeline_take_update).
    std::mutex lock;
    std::condition_variable mt_wake;  // with `lock`: a job, a request or a stop for the translation worker
    LineUpdate current;
    int32_t current_version;  // incremented at every change of `current`
    int32_t current_seen;     // the version the main tick took last
    // Final lines that the main tick had not taken yet when the next sentence replaced `current`;
    // handed out before anything else so no finished sentence is lost between two ticks.
    LineUpdate held_finals[kHeldFinalLen];
    int32_t held_read, held_write;
    TranslationJob jobs[kJobQueueLen];
    int32_t jobs_read, jobs_write;
    TranslationResult results[kResultQueueLen];
    int32_t results_read, results_write;

    // The translation worker's own while it runs: the start clears them before it starts the
    // worker, the stop closes the instance after joining it.
    void* mt_instance;
    std::atomic<int32_t> mt_ready;  // 1 while `mt_instance` is open and usable

    // Written by the recognition worker: passes of its loop, so that a harness can tell when audio
    // it saw leave the rings has been decoded and polled. The worker's utterance bookkeeping
    // (sentence ids, segment start and peak) lives in its own function.
    std::atomic<uint32_t> worker_passes;

    // The session's audio clock: ms of sound the recognition worker has read, carried over a
    // restart (the gap counted at least as the time it took). Written by the worker while it runs
    // and by the start thread before it starts one; the first start sets the origin.
    uint64_t session_audio_ms;
    double session_origin;  // plat_now_seconds() of the first start, 0 before
};

// The one process-wide state.
RecognitionState* pipeline_state();

// Puts RecognitionState back to its start-up values: nothing open or running, the mailbox
// empty, settings and requests at 0, the lock not live. For tests, with the pipeline stopped.
void pipeline_reset();
// Runs on the start thread; `engine_name` may be null (first registered engine).
void pipeline_start(const char* engine_name);
// Starts the start thread running pipeline_start(`engine_name`) when the pipeline is neither
// started nor starting: stores the name, sets `starting`. True when the thread runs, else false
// (`starting` cleared again when the thread could not be created).
bool pipeline_start_async(const char* engine_name);
void pipeline_stop();
// True when no start runs, the pipeline is not started and the last start failed; its code and
// reason in `out` (UI thread).
bool pipeline_start_failed(EngineError* out);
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

// Both queues take the lock themselves.
// Appends a translation job, dropping the oldest when the queue is full (7 unread), and wakes
// the translation worker while translation is on.
void pipeline_queue_job(RecognitionState* s, int32_t sentence_id, const char* text,
                        const SentenceTimes* times = nullptr);
// Appends a translation for the main tick. A full queue (15 unread) keeps what it holds: false,
// and this translation is dropped.
bool pipeline_queue_result(RecognitionState* s, int32_t sentence_id, const char* text,
                           const SentenceTimes* times = nullptr);
// The recognition worker's thread entry; `arg` is the RecognitionState.
void pipeline_recognition_main(void* arg);
