// The translation worker: takes finished sentences from the job queue, opens, warms up and
// releases the translation engine, and queues the translations for the main tick.
#include <atomic>
#include <chrono>
#include <cstring>

#include "base/app_log.h"
#include "base/config.h"
#include "base/text_utf8.h"
#include "mt/mt_engine.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_translator.h"
#include "platform/platform.h"

namespace {
constexpr double kIdleReleaseS = 90.0;
constexpr double kRetryDelayS = 10.0;
// Roughly 31 years in seconds, which in practice ends the attempts until mt_worker_reset_retry
// clears them.
constexpr double kGiveUpS = 1e9;
constexpr int kMaxRetries = 5;
// Work wakes the worker at once; the timeout only paces the idle release and the retries.
constexpr uint32_t kIdleWaitMs = 1000;

// Under `lock` (the queue indices); the rest are atomics.
bool work_waiting(const RecognitionState* s) {
    uint32_t requests = s->mt_requests.load();
    return s->jobs_read != s->jobs_write || s->stop_requested.load() ||
           (requests & (kMtRequestRelease | kMtRequestTarget)) ||
           ((requests & kMtRequestWarmUp) && s->translate_on.load());
}

// Takes one request: true when it was raised, which it is no more.
bool take_request(RecognitionState* s, uint32_t bit) { return (s->mt_requests.fetch_and(~bit) & bit) != 0; }

void wait_for_work(uint32_t ms) {
    RecognitionState* s = pipeline_state();
    std::unique_lock<std::mutex> g(s->lock);
    // The condition is checked before sleeping too, so a job queued just before the wait is not
    // left until the timeout.
    s->mt_wake.wait_for(g, std::chrono::milliseconds(ms), [s] { return work_waiting(s); });
}

const MtWorkerClock kPlatformClock = {plat_now_seconds, wait_for_work};
// The worker reads this once when it starts, so a clock set later applies from the next start.
std::atomic<const MtWorkerClock*> g_clock{&kPlatformClock};

// Failed openings, process-wide so that a pipeline restart does not start the count again.
int g_retry_count = 0;
double g_next_attempt = 0.0;
// Set by the UI thread when the model files changed: the next opening may run at once.
std::atomic<int32_t> g_retry_request{0};
// The last opening failed (read by the UI thread for the overlay's notice).
std::atomic<int32_t> g_open_failing{0};

// Private to the worker thread. The job is a copy, so the queue can change while a sentence is
// being translated.
struct Worker {
    RecognitionState* s;
    int slot;
    const MtWorkerClock* clock;
    double last_activity;
    TranslationJob job;
};

// Clears the instance and the ready flag together, since engine_ready asks for both before it
// reuses an engine.
void close_engine(Worker* w) {
    RecognitionState* s = w->s;
    if (s->mt_engine) s->mt_engine->close(&s->mt_instance);
    s->mt_instance = nullptr;
    s->mt_ready.store(0);
}

void release_on_target_change(Worker* w) {
    if (!take_request(w->s, kMtRequestTarget) || !w->s->mt_instance) return;
    close_engine(w);
    app_log("[mt] 翻译目标已切换，旧会话已释放");
}

bool open_engine(Worker* w) {
    RecognitionState* s = w->s;
    EngineError err;
    memset(&err, 0, sizeof err);
    int target = s->trans_lang.load();
    MtOpenRequest request = {"auto", config_trans_lang_word(target)};
    if (!s->mt_engine || s->mt_engine->open(&s->mt_instance, &request, &err) != kOk) {
        s->mt_ready.store(0);
        g_open_failing.store(1);
        double now = w->clock->now();
        if (g_retry_count < kMaxRetries) {
            ++g_retry_count;
            g_next_attempt = now + kRetryDelayS;
            app_log("[pipe] mt open failed（第 %d 次）：%s，10 秒后重试", g_retry_count, err.message);
        } else {
            g_next_attempt = now + kGiveUpS;
            app_log("[pipe] mt open failed 5 次：%s，本次不再重试", err.message);
        }
        return false;
    }
    g_retry_count = 0;
    g_next_attempt = 0.0;
    g_open_failing.store(0);
    app_log("[mt] 模型就绪 #%d", w->slot);
    s->mt_ready.store(1);
    return true;
}

// An open engine, or a new one when an opening is allowed now.
bool engine_ready(Worker* w) {
    if (w->s->mt_instance && w->s->mt_ready.load()) return true;
    if (g_retry_request.exchange(0)) {
        g_retry_count = 0;
        g_next_attempt = 0.0;
    }
    if (w->clock->now() < g_next_attempt) return false;
    return open_engine(w);
}

// One translate call; a job's result goes to the result queue, a warm-up's is only logged.
void translate(Worker* w, const char* text, bool warm_up) {
    RecognitionState* s = w->s;
    double t0 = w->clock->now();
    EngineError err;
    MtOutput out;
    memset(&err, 0, sizeof err);
    memset(&out, 0, sizeof out);
    bool ok = s->mt_engine->translate(s->mt_instance, text, &out, &err) == kOk && out.text[0];
    double seconds = w->clock->now() - t0;
    if (!ok) {
        app_log("[mt] 翻译失败（%.2fs）：%s", seconds, err.message[0] ? err.message : "空结果");
        return;
    }
    if (warm_up) {
        app_log("[mt] 预热完成（%.2fs）", seconds);
        return;
    }
    pipeline_queue_result(s, w->job.sentence_id, out.text, &w->job.times);  // logged even when the queue is full
    app_log("[mt] 译完（%.2fs）：%s", seconds, out.text);
}

const char* warm_up_text(const RecognitionState* s) {
    int target = s->trans_lang.load();
    if (target == kTransZh) return "Warm up.";
    if (target == kTransEn) return "预热";
    return s->asr_lang.load() == kAsrEn ? "Warm up." : "预热";
}

void idle_pass(Worker* w) {
    RecognitionState* s = w->s;
    release_on_target_change(w);
    if (s->mt_instance && w->clock->now() - w->last_activity > kIdleReleaseS) {
        close_engine(w);
        app_log("[mt] 空闲 %.0fs，释放翻译模型 #%d", kIdleReleaseS, w->slot);
    }
    if ((s->mt_requests.load() & kMtRequestWarmUp) && s->translate_on.load()) {
        take_request(s, kMtRequestWarmUp);
        if (engine_ready(w)) {
            translate(w, warm_up_text(s), true);
            // A warm-up is use: without this, models loaded long after the last job would be
            // released again at the next idle pass.
            w->last_activity = w->clock->now();
        }
    }
    w->clock->idle_wait_ms(kIdleWaitMs);
}

void job_pass(Worker* w) {
    RecognitionState* s = w->s;
    w->last_activity = w->clock->now();
    // Jobs still queued when translation was turned off end here without loading a model.
    if (!s->translate_on.load()) return;
    // Done before engine_ready, so this sentence is already translated for the new target.
    release_on_target_change(w);
    if (engine_ready(w)) translate(w, w->job.text, false);
}

bool take_job(Worker* w) {
    RecognitionState* s = w->s;
    std::lock_guard<std::mutex> g(s->lock);
    if (s->jobs_read == s->jobs_write) return false;
    const TranslationJob& job = s->jobs[s->jobs_read];
    text_copy(w->job.text, sizeof w->job.text, job.text);
    w->job.sentence_id = job.sentence_id;
    w->job.times = job.times;
    s->jobs_read = (s->jobs_read + 1) % kJobQueueLen;
    return true;
}
}  // namespace

bool pipeline_queue_result(RecognitionState* s, int32_t sentence_id, const char* text, const SentenceTimes* times) {
    std::lock_guard<std::mutex> g(s->lock);
    int next = (s->results_write + 1) % kResultQueueLen;
    if (next == s->results_read) return false;
    TranslationResult* r = &s->results[s->results_write];
    r->sentence_id = sentence_id;
    text_copy(r->text, sizeof r->text, text);
    r->times = times ? *times : SentenceTimes{};
    s->results_write = next;
    return true;
}

void pipeline_translator_set_clock(const MtWorkerClock* clock) { g_clock.store(clock ? clock : &kPlatformClock); }

void pipeline_translator_reset_retry() {
    g_retry_count = 0;
    g_next_attempt = 0.0;
    g_open_failing.store(0);
}

void pipeline_translator_retry_soon() { g_retry_request.store(1); }

bool pipeline_translator_open_failing() { return g_open_failing.load() != 0; }

void pipeline_translation_main(void* arg) {
    Worker w;
    w.s = pipeline_state();
    w.slot = arg ? *(const int*)arg : 0;
    w.clock = g_clock.load();
    w.last_activity = w.clock->now();
    w.job.sentence_id = 0;
    w.job.text[0] = 0;
    w.job.times = {};
    RecognitionState* s = w.s;
    while (!s->stop_requested.load()) {
        bool have_job = take_job(&w);
        if (take_request(s, kMtRequestRelease) && s->mt_instance) {
            close_engine(&w);
            app_log("[mt] 翻译已关闭，释放翻译模型 #%d", w.slot);
        }
        if (have_job)
            job_pass(&w);
        else
            idle_pass(&w);
    }
}
