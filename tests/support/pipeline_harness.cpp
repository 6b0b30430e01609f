#include "support/pipeline_harness.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/audio.h"
#include "platform/platform.h"

namespace {
constexpr const char* kHarnessSource = "wav-harness";
// Samples (3 s of the ring's 4.1 s): enough in hand that the worker never runs dry while the
// source's thread waits for a core.
constexpr uint32_t kNoLossBacklog = 48000;
// Lockstep lets at most one worker read (80 ms) wait: far less audio than a new utterance needs
// after a final (a decoding chunk of 0.32 s), so no final line is ever replaced before it is taken.
constexpr uint32_t kLockstepBacklog = kAudioMaxRead;
constexpr double kStartTimeoutS = 120.0;
constexpr uint32_t kMaxNapMs = 2;

std::atomic<int> g_feed{kFeedAsIs};
std::atomic<int> g_eof{0};
// Set once the pipeline runs with the test's settings: a sentence finished before translation
// was switched on would not be translated.
std::atomic<int> g_go{0};

const AudioBackend* wav_backend() { return audio_find_backend("wav"); }

int source_open(void** handle, const AudioOpenOptions* options, EngineError* err) {
    const AudioBackend* wav = wav_backend();
    if (!wav) return kErrUnavailable;
    g_eof = 0;
    return wav->open(handle, options, err);
}

int source_start(void* handle, EngineError* err) {
    const AudioBackend* wav = wav_backend();
    return wav->start ? wav->start(handle, err) : kOk;
}

// Whether the source should hold back its next chunk.
bool hold_back(int feed) {
    // Until then even a paced file waits: its clock starts at its first read, so the pipeline
    // meets it at real time from the start instead of catching up what played while the model loaded.
    if (!g_go.load()) return true;
    if (feed == kFeedAsIs) return false;
    // The pump runs before audio_open marks the slot active, and until then the backlog of
    // the slot reads as 0: wait, or the whole file could land in the ring at once.
    if (audio_active_count() == 0) return true;
    if (feed == kFeedNoLoss) return audio_backlog_samples() > kNoLossBacklog;
    if (feed == kFeedTranslated) {
        if (audio_backlog_samples() > kNoLossBacklog) return true;
        RecognitionState* s = pipeline_state();
        std::lock_guard<std::mutex> g(s->lock);
        return s->jobs_read != s->jobs_write || s->results_read != s->results_write;
    }
    if (audio_backlog_samples() >= kLockstepBacklog) return true;
    RecognitionState* s = pipeline_state();
    std::lock_guard<std::mutex> g(s->lock);
    return s->current_version != s->current_seen;
}

// Waits at most the read limit, so the pump still sees its stop request; a held chunk is
// reported as "nothing yet" and the pump asks again. A slow model takes tens of ms to work through
// what waits, and a wake-up every millisecond would charge it a switch each time, so the naps
// grow to 2 ms; not longer, or a fast one would empty the ring and sleep out its idle wait.
int source_read(void* handle, int16_t* out, uint32_t count, uint32_t limit_ms, EngineError* err) {
    int feed = g_feed.load();
    for (uint32_t waited = 0, nap = 1; hold_back(feed); waited += nap, nap = nap < kMaxNapMs ? nap * 2 : nap) {
        if (waited >= limit_ms) return kErrUnavailable;
        plat_sleep_ms(nap);
    }
    int rc = wav_backend()->read(handle, out, count, limit_ms, err);
    if (rc == kErrUnavailable && err && strcmp(err->message, "eof") == 0) g_eof = 1;
    return rc;
}

void source_stop(void* handle) {
    const AudioBackend* wav = wav_backend();
    if (wav->stop) wav->stop(handle);
}

void source_close(void** handle) { wav_backend()->close(handle); }

// The "wav" source with a feed policy in front of its reads.
const AudioBackend kHarnessBackend = {kHarnessSource, source_open, source_start,
                                      source_read,    source_stop, source_close};

void set_env(const char* name, const char* value) {
    if (value) plat_set_env(name, value);
}

const char* model_variable(int asr_lang) {
    return asr_lang == 1 ? "TQ_MODEL_ZH" : asr_lang == 2 ? "TQ_MODEL_EN" : "TQ_MODEL_DIR";
}

void on_intake(void* ctx, const LineUpdate* update, int, const char* stamp) {
    PipelineHarness* h = (PipelineHarness*)ctx;
    if (!update->text[0] && !update->translation[0]) return;  // an empty translation: nothing
    if (h->on_update) h->on_update(h->ctx, update, stamp);
}

// The file has been read to its end, nothing waits in the ring, and the worker has finished a
// pass that began after that.
bool played_out(uint32_t* passes_at_empty) {
    RecognitionState* s = pipeline_state();
    uint32_t passes = s->worker_passes.load(std::memory_order_acquire);
    if (!g_eof || audio_backlog_samples() > 0) {
        *passes_at_empty = 0;
        return false;
    }
    if (*passes_at_empty == 0) *passes_at_empty = passes;
    return passes - *passes_at_empty >= 2;
}
}  // namespace

bool harness_start(const HarnessOptions* o) {
    audio_register_builtin();
    if (!audio_find_backend(kHarnessSource)) audio_register(&kHarnessBackend);
    g_feed = o->feed;
    g_go = 0;
    set_env("TQ_WAV_PATH", o->wav_path);
    if (o->feed != kFeedAsIs) set_env("TQ_WAV_FAST", "1");
    set_env(model_variable(o->asr_lang), o->model_dir);
    set_env("TQ_PUNCT_DIR", o->punct_dir);
    set_asr_lang(o->asr_lang);
    set_punct(o->punct);
    if (!audio_open(kHarnessSource, nullptr)) return false;
    // Each run is a session of its own: its audio clock starts at 0.
    RecognitionState* s = pipeline_state();
    s->session_audio_ms = 0;
    s->session_origin = 0.0;
    if (!pipeline_start_async(o->engine ? o->engine : kAsrDefaultEngine)) return false;
    double until = plat_now_seconds() + kStartTimeoutS;
    while (s->starting && plat_now_seconds() < until) plat_sleep_ms(5);
    if (!s->started) return false;
    set_translation(o->translate);
    g_go = 1;
    return true;
}

int harness_drain(PipelineHarness* h) { return pipeline_intake_take(&h->lines, on_intake, h); }

bool harness_run(PipelineHarness* h, double timeout_s) {
    auto take = [h] { h->intake ? h->intake(h->ctx) : (void)harness_drain(h); };
    double until = plat_now_seconds() + timeout_s;
    uint32_t passes_at_empty = 0;
    while (plat_now_seconds() < until) {
        take();
        if (played_out(&passes_at_empty)) {
            take();
            return true;
        }
        // Lockstep waits for each drain; otherwise a tick of a few ms is plenty.
        plat_sleep_ms(h->tick_ms ? h->tick_ms : g_feed == kFeedLockstep ? 1 : 5);
    }
    take();
    return false;
}

void harness_stop() {
    pipeline_stop();
    audio_close_all();
}
