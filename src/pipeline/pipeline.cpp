/*
 * Starts and stops the recognition and translation workers, passes setting changes to them and
 * hands their lines and translations back to the main tick. A start opens the recognition engine,
 * launches both workers and then sets `started`; a stop raises `stop_requested`, wakes the
 * translator, joins both workers and only then closes the engines. Settings travel as atomics and
 * request bits, while lines and results go through a mailbox guarded by `lock`. The start runs on
 * a thread of its own, so the order in which it writes its flags matters to the UI thread.
 */
#include "pipeline/pipeline.h"

#include <cstring>

#include "audio/audio.h"
#include "base/app_log.h"
#include "base/config.h"
#include "base/text_utf8.h"
#include "base/ui_text.h"
#include "mt/mt_engine.h"
#include "pipeline/pipeline_translator.h"
#include "platform/platform.h"

namespace {
int g_mt_slot = 0;  // the translation worker's slot number

// What a start begins afresh: the engines, the workers, `translate_on` and the mailbox. The
// settings, the requests, the engine name and the start bookkeeping survive it.
void reset_run(RecognitionState* s) {
    // Both callers hold `lock`, since the mailbox is emptied here too.
    s->asr_instance = nullptr;
    s->asr_engine = nullptr;
    s->mt_instance = nullptr;
    s->mt_ready = 0;
    s->mt_engine = nullptr;
    s->asr_worker = nullptr;
    s->mt_worker = nullptr;
    s->started = 0;
    s->stop_requested = 0;
    s->translate_on = 0;
    memset(&s->current, 0, sizeof s->current);
    s->current_version = 0;
    s->current_seen = 0;
    // Equal indices mean an empty ring, so the old lines in `held_finals` need no clearing.
    s->held_read = s->held_write = 0;
    memset(s->jobs, 0, sizeof s->jobs);
    s->jobs_read = s->jobs_write = 0;
    memset(s->results, 0, sizeof s->results);
    s->results_read = s->results_write = 0;
}

// Raises and drops request bits in one step, so the translation worker never sees half of it.
void change_requests(RecognitionState* s, uint32_t raise, uint32_t drop) {
    uint32_t old = s->mt_requests.load();
    // A failed exchange reloads `old`, so the new value is worked out again from the bits as they
    // now stand and a bit the worker has just taken does not come back. A bit in both masks ends
    // up dropped.
    while (!s->mt_requests.compare_exchange_weak(old, (old | raise) & ~drop)) {
    }
}

void start_thread_main(void* arg) { pipeline_start((const char*)arg); }

// Ends a start that failed: its code and reason for the UI, then `starting` cleared.
void start_failed(RecognitionState* s, int code, const char* why) {
    engine_error(&s->start_result, code, "%s", why);
    // Cleared last: pipeline_start_failed reads `start_result` once `starting` is 0, and must not
    // find it half written.
    s->starting = 0;
}

// The session's audio clock goes on from where the last run left it, or from the time since the
// first start when that is later (the sound played while recognition was off).
void session_clock_start(RecognitionState* s) {
    // If the first start was 90 s ago and the workers have read 60000 ms, the clock jumps to
    // 90000; had they read 95000, it would stay there. It never goes back, so times in a later run
    // do not fall before earlier ones.
    double now = plat_now_seconds();
    if (s->session_origin <= 0.0) s->session_origin = now;
    uint64_t since = (uint64_t)((now - s->session_origin) * 1000.0);
    if (since > s->session_audio_ms) s->session_audio_ms = since;
}

const char* on_off(int on, const char* yes, const char* no) { return on ? yes : no; }
}  // namespace

RecognitionState* pipeline_state() {
    static RecognitionState state;
    return &state;
}

void pipeline_reset() {
    RecognitionState* s = pipeline_state();
    std::lock_guard<std::mutex> g(s->lock);
    reset_run(s);
    s->asr_lang = kAsrAuto;
    s->punct_on = 0;
    s->trans_lang = kTransAuto;
    s->mt_requests = 0;
    s->starting = 0;
    memset(s->engine_name, 0, sizeof s->engine_name);
    s->start_result = {};
    s->start_thread = nullptr;
    s->lock_live = 0;
    memset(s->held_finals, 0, sizeof s->held_finals);
    s->worker_passes = 0;
    s->session_audio_ms = 0;
    s->session_origin = 0.0;
}

void pipeline_start(const char* engine_name) {
    RecognitionState* s = pipeline_state();
    if (s->started) {
        s->starting = 0;
        return;
    }
    {
        std::lock_guard<std::mutex> g(s->lock);
        // A failed start leaves `lock_live` set, so on a retry the main tick may be taking updates
        // at this moment; the lock keeps it from seeing a half-cleared mailbox.
        reset_run(s);
    }
    s->start_result = {};
    EngineError err = {};
    // Only after the reset, so the tick's first look finds an empty mailbox.
    s->lock_live = 1;
    app_log("[pipe] 启动：engine=%s", engine_name ? engine_name : "default");
    asr_register_builtin();
    const AsrEngine* engine = asr_find_engine(engine_name);
    if (!engine) {
        app_log("[pipe] 没有可用的识别后端（engine=%s）", engine_name ? engine_name : "default");
        start_failed(s, kErrUnsupported, ui_text_in(kUiLangZh, kUiReasonNoBackend));
        return;
    }
    s->asr_engine = engine;
    AsrOpenOptions options;
    options.language = config_asr_lang_word(s->asr_lang);
    options.punctuation = s->punct_on ? 1 : 0;
    if (engine->open(&s->asr_instance, &options, &err) != kOk) {
        app_log("[pipe] asr open failed: %s", err.message);
        s->asr_instance = nullptr;
        // An engine may fail without filling in `err`. A code of kOk would make
        // pipeline_start_failed report no failure, so kErrBadFile and a general reason stand in.
        start_failed(s, err.code != kOk ? err.code : kErrBadFile,
                     err.message[0] ? err.message : ui_text_in(kUiLangZh, kUiReasonCannotOpen));
        return;
    }
    mt_register_builtin();
    // Only chosen here: this start opens no translation instance, and `mt_ready` stays 0.
    s->mt_engine = mt_first_engine();
    s->stop_requested = 0;
    // Must come before the recognition worker starts, because the clock's fields are plain
    // variables that the worker writes from then on.
    session_clock_start(s);
    s->asr_worker = plat_thread_start(pipeline_recognition_main, s, "tq-recognise");
    if (!s->asr_worker) {
        // No worker runs yet, so the engine can be closed here; pipeline_stop would not do it, as
        // it returns early while `started` is 0.
        engine->close(&s->asr_instance);
        start_failed(s, kErrUnavailable, ui_text_in(kUiLangZh, kUiReasonNoThread));
        return;
    }
    g_mt_slot = 0;
    s->mt_worker = plat_thread_start(pipeline_translation_main, &g_mt_slot, "tq-translate");
    // Set before `starting` is cleared, so whoever sees `starting` at 0 after a good start also
    // sees `started`.
    s->started = 1;
    s->starting = 0;
}

bool pipeline_start_failed(EngineError* out) {
    RecognitionState* s = pipeline_state();
    if (s->starting || s->started || s->start_result.code == kOk) return false;
    *out = s->start_result;
    return true;
}

bool pipeline_start_async(const char* engine_name) {
    RecognitionState* s = pipeline_state();
    if (s->start_thread) {
        // Never blocks the caller: a start thread still running refuses the new start, and a
        // finished one is joined to free its handle.
        if (!plat_thread_done(s->start_thread)) return false;
        plat_thread_join(&s->start_thread, -1);
    }
    if (s->started || s->starting) return false;
    // Copied because the thread reads the name after this call has returned, when the caller's
    // string may be gone.
    text_copy(s->engine_name, sizeof s->engine_name, engine_name ? engine_name : "");
    // Set before the thread exists, since the thread clears it when done; set afterwards, it could
    // stay at 1 after a quick start.
    s->starting = 1;
    s->start_thread = plat_thread_start(start_thread_main, engine_name ? s->engine_name : nullptr, "tq-start");
    if (!s->start_thread) {
        s->starting = 0;
        return false;
    }
    return true;
}

void pipeline_stop() {
    RecognitionState* s = pipeline_state();
    // A start still loading its model is waited for however long it takes: given up on, it would
    // run the workers unseen with old settings, or outlive the state it uses at exit.
    if (s->start_thread) plat_thread_join(&s->start_thread, -1);
    s->starting = 0;
    // A start that failed has already closed what it opened, so nothing is left to do.
    if (!s->started) return;
    // Raised before the wake, so the translator finds it when it checks. The engines are closed
    // after both joins because the workers may use them until then.
    s->stop_requested = 1;
    pipeline_wake_translator(s);
    plat_thread_join(&s->asr_worker, -1);
    plat_thread_join(&s->mt_worker, -1);
    if (s->asr_instance) s->asr_engine->close(&s->asr_instance);
    if (s->mt_instance && s->mt_engine) s->mt_engine->close(&s->mt_instance);
    s->lock_live = 0;
    s->started = 0;
}

void pipeline_wake_translator(RecognitionState* s) {
    // Taking the lock orders the request before the worker's check: it is either seen there or
    // the worker is already waiting and this wakes it.
    { std::lock_guard<std::mutex> g(s->lock); }
    s->mt_wake.notify_all();
}

void set_translation(int on) {
    RecognitionState* s = pipeline_state();
    int v = on ? 1 : 0;
    if (s->translate_on == v) return;
    // Switching on also drops a release not yet taken, so a quick off and on does not unload the
    // model: bits 1 become (1 | 4) & ~1 = 4. Switching off may leave a warm-up bit standing, which
    // waits until translation is on.
    s->translate_on = v;
    if (v)
        change_requests(s, kMtRequestWarmUp, kMtRequestRelease);
    else
        change_requests(s, kMtRequestRelease, 0);
    pipeline_wake_translator(s);
    app_log("[pipe] 实时翻译：%s", on_off(v, "开（后台预热模型）", "关"));
}

void set_asr_lang(int mode) {
    RecognitionState* s = pipeline_state();
    if (mode < 0 || mode >= kAsrLangCount) mode = kAsrAuto;
    if (s->asr_lang == mode) return;
    s->asr_lang = mode;
    // The recogniser gets the new language when it is next opened. Only with an automatic target
    // is the translator asked to warm up again.
    if (s->trans_lang == kTransAuto) {
        change_requests(s, kMtRequestWarmUp, 0);
        pipeline_wake_translator(s);
    }
}

void set_trans_lang(int target) {
    RecognitionState* s = pipeline_state();
    if (target < 0 || target >= kTransLangCount) target = kTransAuto;
    if (s->trans_lang == target) return;
    s->trans_lang = target;
    // The target bit is raised even while translation is off, so a session for the old target is
    // not taken for a current one; the warm-up is added only while it is on.
    change_requests(s, s->translate_on ? kMtRequestTarget | kMtRequestWarmUp : kMtRequestTarget, 0);
    pipeline_wake_translator(s);
    app_log("[pipe] 翻译目标：%s", target == kTransZh ? "中文" : target == kTransEn ? "英文" : "自动");
}

void set_punct(int on) {
    RecognitionState* s = pipeline_state();
    s->punct_on = on ? 1 : 0;
    app_log("[pipe] 自动标点：%s", on_off(on, "开", "关"));
}

void pipeline_publish_line(RecognitionState* s, const char* text, const char* lang, int32_t is_final,
                           int32_t sentence_id, const SentenceTimes* times) {
    std::lock_guard<std::mutex> g(s->lock);
    LineUpdate* cur = &s->current;
    // Only an untaken final of another sentence is held. A partial line, or a newer version of the
    // same sentence, is simply overwritten.
    if (cur->is_final && s->current_version != s->current_seen && cur->sentence_id != sentence_id) {
        // One slot stays free to tell full from empty: with write at 7 and read at 0, (7 + 1) % 8
        // equals read, so read moves to 1 and the oldest line is lost.
        if ((s->held_write + 1) % kHeldFinalLen == s->held_read) s->held_read = (s->held_read + 1) % kHeldFinalLen;
        s->held_finals[s->held_write] = *cur;
        s->held_write = (s->held_write + 1) % kHeldFinalLen;
        s->current_seen = s->current_version;  // the held copy stands for it now
    }
    text_copy(cur->text, sizeof cur->text, text);
    cur->translation[0] = 0;
    text_copy(cur->lang, sizeof cur->lang, lang);
    cur->is_final = is_final;
    cur->sentence_id = sentence_id;
    cur->times = times ? *times : SentenceTimes{};
    s->current_version += 1;
}

bool pipeline_take_update(LineUpdate* out) {
    RecognitionState* s = pipeline_state();
    if (!s->lock_live) return false;
    std::lock_guard<std::mutex> g(s->lock);
    // Held finals go first because they are older than `current`. Each call gives out one update,
    // so the caller repeats it until it returns false.
    if (s->held_read != s->held_write) {
        *out = s->held_finals[s->held_read];
        s->held_read = (s->held_read + 1) % kHeldFinalLen;
        return true;
    }
    if (s->results_read != s->results_write) {
        const TranslationResult* r = &s->results[s->results_read];
        // The text stays empty and `is_final` 0, so the receiver has to match the translation to
        // its line by `sentence_id`.
        memset(out, 0, sizeof *out);
        text_copy(out->translation, sizeof out->translation, r->text);
        out->sentence_id = r->sentence_id;
        out->times = r->times;
        s->results_read = (s->results_read + 1) % kResultQueueLen;
        return true;
    }
    // Versions published between two ticks collapse into the newest: seen 4 and now 7 gives one
    // update, not three.
    if (s->current_version != s->current_seen) {
        *out = s->current;
        s->current_seen = s->current_version;
        return true;
    }
    return false;
}

// At 16000 samples a second, 8000 waiting samples are 500 ms.
double pipeline_backlog_ms() { return (double)audio_backlog_samples() * 1000.0 / 16000.0; }
