// The recognition worker: drains the capture front into the engine and publishes what it hears.
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio/audio.h"
#include "base/app_log.h"
#include "base/text_utf8.h"
#include "pipeline/pipeline.h"
#include "platform/platform.h"

namespace {
constexpr float kSilencePeakDb = -55.0f;
constexpr double kMinFinalSeconds = 0.8;
constexpr size_t kMinFinalChars = 2;
constexpr double kLevelLineSeconds = 5.0;
constexpr int kRecentReads = 64;
constexpr uint32_t kRecentSamples = 16000;  // 1 s
// The recogniser ends an utterance after 0.5 s without a new token and says so only through a
// final; one it drops (a single character) ends silently. Once this much audio has been fed
// since the last text (its 0.5 s plus decoding chunks of lag), its endpoint has surely passed.
constexpr uint64_t kEndpointPassedMs = 1200;
// Sources deliver 20 ms chunks (sound servers 40 ms fragments): looking more often only burns
// wake-ups, and a chunk waits at most this long, well inside one tick of the overlay.
constexpr uint32_t kIdleWaitMs = 20;
constexpr uint64_t kPollBehindMs = 80;

// The silence gate. Once an utterance has ended and the sound has stayed under the silence
// filter's level for a while, the recogniser is no longer fed: decoding silence is most of what a
// real model costs between sentences. Its stream is kept; the quiet chunks go into a pre-roll ring
// instead, and when sound comes back the last of them are fed first, so the onset of the first
// syllable, which may be quieter than the level that opened the gate, is heard. What is skipped is
// a whole number of the models' 0.32 s decoding chunks: the recogniser's frame grid stays where it
// was, and after digital silence its features are those it would have had without the gate.
constexpr uint32_t kGateQuietChunks = 50;   // 1 s: any sound before it has been decoded into text or nothing
constexpr uint32_t kGateUnitChunks = 16;    // 0.32 s, the decoding chunk of the shipped models
constexpr uint32_t kPreRollMinChunks = 16;  // fed back: 0.32 s at least, under 0.64 s
constexpr uint32_t kPreRollChunks = kPreRollMinChunks + kGateUnitChunks;

// The levels after the latest reads. The first text of an utterance arrives a decoding chunk or
// two after its sound (a third of a second each); a short word followed by a pause has faded
// from the smoothed level by then and would be taken for silence. So an utterance opens with the
// loudest level of the last second, not just the level of the moment.
struct RecentLevels {
    float level[kRecentReads];
    uint32_t samples[kRecentReads];
    int next;
};

void recent_add(RecentLevels* r, float level, uint32_t samples) {
    r->level[r->next] = level;
    r->samples[r->next] = samples;
    r->next = (r->next + 1) % kRecentReads;
}

float recent_peak(const RecentLevels* r) {
    float peak = -96.0f;
    uint32_t covered = 0;
    for (int i = 1; i <= kRecentReads && covered < kRecentSamples; ++i) {
        int k = (r->next - i + kRecentReads) % kRecentReads;
        if (r->samples[k] == 0) break;
        if (r->level[k] > peak) peak = r->level[k];
        covered += r->samples[k];
    }
    return peak;
}

// Owned by the recognition worker; allocated with it, nothing per chunk.
struct SilenceGate {
    int16_t ring[kPreRollChunks][kAudioChunk];  // the latest quiet chunks while closed
    uint32_t held;                              // chunks kept back since the gate closed
    uint32_t quiet_run;                         // quiet chunks fed in a row
    uint64_t quiet_limit;                       // sum of squares of a chunk at the silence level
    bool closed;
};

void gate_init(SilenceGate* g) {
    double amplitude = 32768.0 * pow(10.0, kSilencePeakDb / 20.0);
    g->quiet_limit = (uint64_t)(amplitude * amplitude * kAudioChunk);
    g->held = g->quiet_run = 0;
    g->closed = false;
}

bool chunk_is_quiet(const SilenceGate* g, const int16_t* chunk) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kAudioChunk; ++i) sum += (uint64_t)((int32_t)chunk[i] * chunk[i]);
    return sum < g->quiet_limit;
}

// How many of the held chunks go to the recogniser when sound returns: all when fewer than the
// minimum were held, else the minimum plus what keeps the skipped part whole decoding chunks.
uint32_t gate_pre_roll(uint32_t held) {
    return held < kPreRollMinChunks ? held : kPreRollMinChunks + (held - kPreRollMinChunks) % kGateUnitChunks;
}

// Where sound lies on the session's audio clock, chunk by chunk (gated chunks too), so that a
// sentence's times are those of its sound, not of the results that arrive a decoding chunk and,
// for a final, the endpoint's trailing silence later. Owned by the recognition worker.
constexpr uint64_t kPauseMs = 500;     // quiet this long ends a stretch of sound (the endpoint's silence)
constexpr uint64_t kMaxLeadMs = 2000;  // a sentence's first text comes at most this long after its sound
struct SoundSpans {
    uint64_t now_ms;        // the clock at the end of the latest chunk
    uint64_t run_start_ms;  // where the latest stretch of sound began
    uint64_t sound_end_ms;  // end of the latest chunk above the silence level
    uint64_t last_end_ms;   // end of the previous sentence: the next one starts after it
    int64_t wall_start_ms;  // the open sentence's
    uint64_t start_ms;      // the open sentence's
    bool in_run;
};

void spans_chunk(SoundSpans* t, bool quiet) {
    uint64_t begin = t->now_ms;
    t->now_ms += kAudioChunk * 1000 / 16000;
    if (quiet) {
        if (t->in_run && t->now_ms - t->sound_end_ms >= kPauseMs) t->in_run = false;
        return;
    }
    if (!t->in_run) t->run_start_ms = begin;
    t->in_run = true;
    t->sound_end_ms = t->now_ms;
}

int64_t wall_ms() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

// A new sentence's first text: it began where its stretch of sound did, though never before the
// previous sentence ended nor longer ago than a first text can lag.
void spans_open(SoundSpans* t, double backlog_ms) {
    uint64_t start = t->run_start_ms;
    if (start < t->last_end_ms) start = t->last_end_ms;
    if (t->now_ms > kMaxLeadMs && start < t->now_ms - kMaxLeadMs) start = t->now_ms - kMaxLeadMs;
    if (start > t->now_ms) start = t->now_ms;
    t->start_ms = start;
    // What waits in the rings played before what the clock has reached.
    t->wall_start_ms = wall_ms() - (int64_t)backlog_ms - (int64_t)(t->now_ms - start);
}

SentenceTimes spans_times(const SoundSpans* t) {
    uint64_t end = t->sound_end_ms < t->start_ms ? t->now_ms : t->sound_end_ms;
    return {(int64_t)t->start_ms, (int64_t)end, t->wall_start_ms};
}

// The utterance being heard; the recognition worker's alone, so no lock.
struct Utterance {
    int32_t last_sentence_id;  // the first utterance after a start gets 1
    bool in_segment;           // between the first text of an utterance and its end
    float segment_peak_db;     // the loudest level seen during it
    // Engine audio time (ms) of its first text: its duration is measured in audio, so a backlog
    // being caught up (or a file played fast) does not make sentences look short.
    uint64_t segment_start_audio_ms;
};

void end_segment(Utterance* u) {
    u->in_segment = false;
    u->segment_peak_db = -96.0f;
}

void handle_result(RecognitionState* s, Utterance* u, const AsrResult* r, double backlog_ms, const RecentLevels* recent,
                   SoundSpans* spans) {
    if (!r->text[0]) return;
    float level = audio_level_db.load(std::memory_order_relaxed);
    if (level > u->segment_peak_db) u->segment_peak_db = level;
    if (!u->in_segment) {
        u->last_sentence_id += 1;
        u->in_segment = true;
        u->segment_start_audio_ms = r->audio_ms;
        float before = recent_peak(recent);
        u->segment_peak_db = before > level ? before : level;
        spans_open(spans, backlog_ms);
    }
    int32_t id = u->last_sentence_id;
    if (u->segment_peak_db < kSilencePeakDb) {
        if (r->is_final) {
            app_log("[asr] 丢弃静音段结果（峰值 %.0f dB）：%s", u->segment_peak_db, r->text);
            end_segment(u);
        }
        return;
    }
    SentenceTimes times = spans_times(spans);
    pipeline_publish_line(s, r->text, r->lang, r->is_final, id, &times);
    if (!r->is_final) return;
    spans->last_end_ms = (uint64_t)times.audio_end_ms;
    double d = (double)(r->audio_ms - u->segment_start_audio_ms) / 1000.0;
    size_t c = text_count_chars(r->text);
    if (d >= kMinFinalSeconds && c >= kMinFinalChars) {
        app_log("[asr] final %s（%.2fs 定稿，积压 %.0f ms）", r->text, d, backlog_ms);
        pipeline_queue_job(s, id, r->text, &times);
    } else {
        app_log("[asr] 丢弃噪声结果（%.2fs，%d 字）：%s", d, (int)c, r->text);
    }
    end_segment(u);
}

void feed_chunk(const AsrEngine* engine, void* inst, const int16_t* chunk, uint64_t* fed_ms) {
    EngineError err;
    err.code = kOk;
    engine->accept(inst, chunk, kAudioChunk, &err);
    *fed_ms += kAudioChunk * 1000 / 16000;
}
}  // namespace

void pipeline_queue_job(RecognitionState* s, int32_t sentence_id, const char* text, const SentenceTimes* times) {
    std::lock_guard<std::mutex> g(s->lock);
    if ((s->jobs_write + 1) % kJobQueueLen == s->jobs_read) s->jobs_read = (s->jobs_read + 1) % kJobQueueLen;
    TranslationJob* job = &s->jobs[s->jobs_write];
    job->sentence_id = sentence_id;
    text_copy(job->text, sizeof job->text, text);
    job->times = times ? *times : SentenceTimes{};
    s->jobs_write = (s->jobs_write + 1) % kJobQueueLen;
    // With translation off the translator would only drop the job: it finds it at its next idle
    // pass rather than being woken for every sentence. Woken under the lock, so a translator
    // that has begun to wait is woken.
    if (s->translate_on.load()) s->mt_wake.notify_all();
}

void pipeline_recognition_main(void* arg) {
    RecognitionState* s = (RecognitionState*)arg;
    const AsrEngine* engine = s->asr_engine;
    void* inst = s->asr_instance;
    int16_t chunk[kAudioChunk];
    uint32_t fill = 0;
    int16_t buffer[kAudioMaxRead];
    AsrResult result;
    RecentLevels recent = {};
    Utterance utterance = {0, false, -96.0f, 0};
    // Rings that overflowed before recognition started were not behind it.
    uint32_t last_overflow = audio_overflow_samples.load();
    uint64_t fed_ms = 0, text_fed_ms = 0, polled_ms = 0;
    bool segment_may_be_open = false;
    // A partial came and neither its final nor the recogniser's silent endpoint has passed: the
    // utterance may go on after a pause, so the gate stays open.
    bool partial_pending = false;
    SilenceGate gate_storage;
    SilenceGate* gate = &gate_storage;
    gate_init(gate);
    SoundSpans spans = {};
    spans.now_ms = spans.run_start_ms = spans.sound_end_ms = spans.last_end_ms = s->session_audio_ms;
    double last_level_line = plat_now_seconds();
    while (!s->stop_requested) {
        s->worker_passes.fetch_add(1, std::memory_order_release);
        // An empty read pulls audio_level_db toward -96 dB as hard as a read of silence; retried
        // between chunks, that would hold live sound near -60 dB and the silence filter would
        // drop every utterance. So the rings are only read when samples wait.
        uint32_t n = audio_backlog_samples() > 0 ? audio_read(buffer, kAudioMaxRead) : 0;
        if (n == 0) {
            plat_sleep_ms(kIdleWaitMs);
            continue;
        }
        for (uint32_t i = 0; i < n;) {
            uint32_t take = n - i < kAudioChunk - fill ? n - i : kAudioChunk - fill;
            memcpy(chunk + fill, buffer + i, take * sizeof(int16_t));
            fill += take;
            i += take;
            if (fill == kAudioChunk) {
                fill = 0;
                bool quiet = chunk_is_quiet(gate, chunk);
                spans_chunk(&spans, quiet);
                if (gate->closed && quiet) {
                    memcpy(gate->ring[gate->held % kPreRollChunks], chunk, sizeof chunk);
                    gate->held += 1;
                    continue;
                }
                if (gate->closed) {
                    uint32_t back = gate_pre_roll(gate->held);
                    for (uint32_t k = gate->held - back; k < gate->held; ++k)
                        feed_chunk(engine, inst, gate->ring[k % kPreRollChunks], &fed_ms);
                    gate->closed = false;
                }
                feed_chunk(engine, inst, chunk, &fed_ms);
                gate->quiet_run = quiet ? gate->quiet_run + 1 : 0;
            }
        }
        double backlog = pipeline_backlog_ms();
        recent_add(&recent, audio_level_db.load(std::memory_order_relaxed), n);
        // Behind (audio waiting: a stall being caught up, a file played fast), results are taken
        // once per kPollBehindMs of audio, as each costs the runtime a copy of every token; caught
        // up, after every read, so nothing waits.
        if (backlog <= 0 || fed_ms - polled_ms >= kPollBehindMs) {
            polled_ms = fed_ms;
            while (engine->poll(inst, &result) == kOk) {
                handle_result(s, &utterance, &result, backlog, &recent, &spans);
                if (!result.text[0]) continue;
                text_fed_ms = fed_ms;
                segment_may_be_open = true;
                partial_pending = !result.is_final;
            }
        }
        if (segment_may_be_open && fed_ms - text_fed_ms >= kEndpointPassedMs) {
            utterance.in_segment = false;
            segment_may_be_open = false;
            partial_pending = false;
        }
        if (!gate->closed && !partial_pending && gate->quiet_run >= kGateQuietChunks) {
            gate->closed = true;
            gate->held = 0;
        }
        uint32_t overflow = audio_overflow_samples.load();
        if (overflow != last_overflow) {
            app_log("[audio] 缓冲溢出累计 %u 样本（约 %.1fs），识别跟不上采集", overflow, overflow / 16000.0);
            last_overflow = overflow;
        }
        double now = plat_now_seconds();
        if (now - last_level_line >= kLevelLineSeconds) {
            app_log("[audio] 电平 %.0f dB · 识别积压 %.0f ms", audio_level_db.load(), pipeline_backlog_ms());
            last_level_line = now;
        }
    }
    s->session_audio_ms = spans.now_ms;
}
