// The translation worker, driven through the pipeline state with a clock the tests move by hand.
// A recording engine stands in for faults the real one cannot show (failing opens, full queues);
// the last test runs the worker with the real "opus-mt" engine.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/config.h"
#include "mt/mt_engine.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_translator.h"
#include "platform/platform.h"
#include "support/mt_test_util.h"

namespace {
// The test clock: time moves only when a test says so; every idle sleep is counted.
std::atomic<double> g_now{1000.0};
// It is not reset between tests, so its value means something only against a count taken earlier,
// as settle() does.
std::atomic<int> g_sleeps{0};
double test_now() { return g_now.load(); }
// Ignores the length asked for and naps 1 ms of real time, so the worker's idle loop turns over
// quickly while the test clock stands still.
void test_sleep(uint32_t) {
    g_sleeps.fetch_add(1);
    plat_sleep_ms(1);
}
const MtWorkerClock kTestClock = {test_now, test_sleep};
// Load and store are two separate steps, which is enough because only the test's own thread writes
// g_now.
void advance(double seconds) { g_now.store(g_now.load() + seconds); }

// The recording engine.
struct Recorder {
    std::mutex lock;
    std::vector<std::string> texts;
    std::vector<std::string> targets;
    std::atomic<int> opens{0}, closes{0};
    std::atomic<bool> fail_open{false};
    std::atomic<bool> hold{false};  // translate waits while set (after `entered` is raised)
    std::atomic<int> entered{0};    // translations begun
    std::string reply = "default";  // "default": "译:" + text; else this text (empty = empty result)
    std::string error;              // non-empty: translate fails with it
} g_rec;
// Only its address is used, as a handle that is not null; the value is never read.
int g_instance;

int rec_open(void** handle, const MtOpenRequest* request, EngineError* err) {
    g_rec.opens.fetch_add(1);
    if (g_rec.fail_open) return engine_error(err, kErrBadFile, "boom");
    std::lock_guard<std::mutex> g(g_rec.lock);
    g_rec.targets.push_back(request->target);
    *handle = &g_instance;
    return kOk;
}
int rec_translate(void* handle, const char* text, MtOutput* out, EngineError* err) {
    g_rec.entered.fetch_add(1);
    while (g_rec.hold.load()) plat_sleep_ms(1);
    std::lock_guard<std::mutex> g(g_rec.lock);
    g_rec.texts.push_back(text);
    if (!g_rec.error.empty()) return engine_error(err, kErrBadFile, "%s", g_rec.error.c_str());
    snprintf(out->text, sizeof out->text, "%s",
             g_rec.reply == "default" ? ("译:" + std::string(text)).c_str() : g_rec.reply.c_str());
    return kOk;
}
void rec_close(void** handle) {
    g_rec.closes.fetch_add(1);
    *handle = nullptr;
}
const MtEngine kRecorder = {"recorder", rec_open, rec_translate, rec_close};

// Polls up to 30000 times with a 1 ms nap between, so it gives up after 30 s at the earliest, and
// then asks once more so that a change during the last nap still counts.
template <class Pred>
bool wait_for(Pred pred) {
    for (int i = 0; i < 30000; ++i) {
        if (pred()) return true;
        plat_sleep_ms(1);
    }
    return pred();
}

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = pipeline_state();
        pipeline_reset();
        s->translate_on = 1;
        s->mt_engine = &kRecorder;
        g_rec.texts.clear();
        g_rec.targets.clear();
        g_rec.opens = g_rec.closes = 0;
        g_rec.fail_open = false;
        g_rec.hold = false;
        g_rec.entered = 0;
        g_rec.reply = "default";
        g_rec.error.clear();
        g_now = 1000.0;
        pipeline_translator_set_clock(&kTestClock);
        pipeline_translator_reset_retry();
    }
    void TearDown() override {
        stop();
        if (s->mt_instance) s->mt_engine->close(&s->mt_instance);
        pipeline_translator_set_clock(nullptr);
        pipeline_reset();
    }
    void start() {
        s->stop_requested = 0;
        thread = plat_thread_start(pipeline_translation_main, &slot, "tq-translate");
        ASSERT_NE(thread, nullptr);
    }
    void stop() {
        if (!thread) return;
        s->stop_requested = 1;
        ASSERT_EQ(plat_thread_join(&thread, 60000), 1);
    }
    // Two more idle passes: one that began after the caller's change has run to its end.
    void settle() {
        int target = g_sleeps.load() + 2;
        ASSERT_TRUE(wait_for([&] { return g_sleeps.load() >= target; }));
    }
    void push_job(int id, const char* text) { pipeline_queue_job(s, id, text); }
    // Pushes a job and waits until the worker has taken it and finished its pass.
    void run_job(int id, const char* text) {
        push_job(id, text);
        settle();
    }
    size_t translations() {
        std::lock_guard<std::mutex> g(g_rec.lock);
        return g_rec.texts.size();
    }
    std::string last_text() {
        std::lock_guard<std::mutex> g(g_rec.lock);
        return g_rec.texts.empty() ? "" : g_rec.texts.back();
    }

    RecognitionState* s = nullptr;
    PlatThread* thread = nullptr;
    int slot = 0;
    // Built before SetUp() and destroyed after TearDown(), so counts cover one whole test,
    // including every restart of the worker within it.
    PrivateLog log;
};
}  // namespace

TEST_F(WorkerTest, WarmUpTextFollowsTargetAndRecognitionLanguage) {
    struct Case {
        int target, asr;
        const char* text;
        const char* open_target;
    } cases[] = {
        {1, 0, "Warm up.", "zh"}, {2, 2, "预热", "en"},   {0, 2, "Warm up.", "auto"},
        {0, 1, "预热", "auto"},   {0, 0, "预热", "auto"}, {0, 3, "预热", "auto"},
    };
    for (const Case& c : cases) {
        SetUp();
        s->trans_lang = c.target;
        s->asr_lang = c.asr;
        s->mt_requests |= kMtRequestWarmUp;
        start();
        ASSERT_TRUE(wait_for([&] { return translations() == 1; }));
        stop();
        EXPECT_EQ(last_text(), c.text);
        EXPECT_EQ(g_rec.targets.back(), c.open_target);
        EXPECT_EQ(s->mt_ready.load(), 1);
        TearDown();
    }
    EXPECT_EQ(log.count("[mt] 模型就绪 #0"), 6);
    EXPECT_EQ(log.count("[mt] 预热完成（0.00s）"), 6);
}

TEST_F(WorkerTest, WarmUpWaitsForTranslationToBeOn) {
    s->translate_on = 0;
    s->mt_requests |= kMtRequestWarmUp;
    start();
    settle();
    EXPECT_EQ(g_rec.opens.load(), 0);
    EXPECT_TRUE(s->mt_requests & kMtRequestWarmUp);
    run_job(1, "dropped while off");
    EXPECT_EQ(g_rec.opens.load(), 0);
    s->translate_on = 1;
    ASSERT_TRUE(wait_for([&] { return translations() == 1; }));
    EXPECT_EQ(last_text(), "预热");
}

TEST_F(WorkerTest, ReleasesOnSwitchOffAndOnTargetChange) {
    const char* off = "[mt] 翻译已关闭，释放翻译模型 #0";
    const char* switched = "[mt] 翻译目标已切换，旧会话已释放";
    s->mt_requests |= kMtRequestWarmUp;
    start();
    ASSERT_TRUE(wait_for([&] { return translations() == 1; }));
    s->mt_requests |= kMtRequestRelease;
    ASSERT_TRUE(wait_for([&] { return g_rec.closes.load() == 1; }));
    settle();
    EXPECT_EQ(s->mt_instance, nullptr);
    EXPECT_EQ(s->mt_ready.load(), 0);
    EXPECT_EQ(log.count(off), 1);

    // Nothing open: the requests are consumed without a word.
    s->mt_requests |= kMtRequestRelease;
    s->mt_requests |= kMtRequestTarget;
    settle();
    EXPECT_FALSE(s->mt_requests & kMtRequestRelease);
    EXPECT_FALSE(s->mt_requests & kMtRequestTarget);
    EXPECT_EQ(log.count(off), 1);
    EXPECT_EQ(log.count(switched), 0);

    s->mt_requests |= kMtRequestWarmUp;
    ASSERT_TRUE(wait_for([&] { return g_rec.opens.load() == 2; }));
    settle();
    s->trans_lang = 1;
    s->mt_requests |= kMtRequestTarget;
    s->mt_requests |= kMtRequestWarmUp;
    ASSERT_TRUE(wait_for([&] { return g_rec.opens.load() == 3; }));
    settle();
    EXPECT_EQ(g_rec.closes.load(), 2);
    EXPECT_EQ(log.count(switched), 1);
    EXPECT_EQ(g_rec.targets.back(), "zh");
    EXPECT_EQ(last_text(), "Warm up.");
}

// Translation switched off and on again while the worker is busy: the switch-off's release is
// withdrawn, so the engine is neither closed nor opened a second time.
TEST_F(WorkerTest, OffAndOnAgainBeforeTheWorkerLooksKeepsTheEngine) {
    s->mt_requests |= kMtRequestWarmUp;
    start();
    ASSERT_TRUE(wait_for([&] { return translations() == 1; }));
    settle();
    g_rec.hold = true;
    int entered = g_rec.entered.load();
    push_job(1, "busy");
    ASSERT_TRUE(wait_for([&] { return g_rec.entered.load() > entered; })) << "the worker is in a translation";
    set_translation(0);
    set_translation(1);
    g_rec.hold = false;
    ASSERT_TRUE(wait_for([&] { return translations() >= 2; }));
    settle();
    settle();
    EXPECT_EQ(g_rec.opens.load(), 1);
    EXPECT_EQ(g_rec.closes.load(), 0);
    EXPECT_NE(s->mt_instance, nullptr);
}

TEST_F(WorkerTest, ReleasesAfter90IdleSecondsAndJobsReopen) {
    const char* idle = "[mt] 空闲 90s，释放翻译模型 #0";
    start();
    run_job(7, "one");
    ASSERT_EQ(g_rec.opens.load(), 1);
    EXPECT_EQ(s->results[0].sentence_id, 7);
    EXPECT_STREQ(s->results[0].text, "译:one");
    EXPECT_EQ(s->results_write, 1);
    EXPECT_EQ(log.count("[mt] 译完（0.00s）：译:one"), 1);

    advance(90.0);
    settle();
    EXPECT_NE(s->mt_instance, nullptr);  // exactly 90 s is not yet idle
    advance(0.5);
    ASSERT_TRUE(wait_for([&] { return g_rec.closes.load() == 1; }));
    settle();
    EXPECT_EQ(log.count(idle), 1);  // with nothing left open it does not repeat

    run_job(8, "two");
    EXPECT_EQ(g_rec.opens.load(), 2);
    EXPECT_EQ(s->results_write, 2);

    // A warm-up is use: the engine it opens long after the last job stays for another 90 s.
    advance(91.0);
    ASSERT_TRUE(wait_for([&] { return g_rec.closes.load() == 2; }));
    s->mt_requests |= kMtRequestWarmUp;
    ASSERT_TRUE(wait_for([&] { return g_rec.opens.load() == 3; }));
    settle();
    EXPECT_EQ(g_rec.closes.load(), 2);
    advance(90.0);
    settle();
    EXPECT_EQ(g_rec.closes.load(), 2);
    advance(0.5);
    ASSERT_TRUE(wait_for([&] { return g_rec.closes.load() == 3; }));
    EXPECT_EQ(g_rec.opens.load(), 3);
    EXPECT_EQ(log.count(idle), 3);
}

TEST_F(WorkerTest, RetriesFiveTimesThenGivesUpEvenAcrossRestarts) {
    g_rec.fail_open = true;
    start();
    for (int attempt = 1; attempt <= 5; ++attempt) {
        run_job(attempt, "x");
        EXPECT_EQ(g_rec.opens.load(), attempt);
        char line[128];
        snprintf(line, sizeof line, "[pipe] mt open failed（第 %d 次）：boom，10 秒后重试", attempt);
        EXPECT_EQ(log.count(line), 1) << line;
        run_job(100, "during the back-off");
        advance(9.5);
        run_job(101, "still backing off");
        EXPECT_EQ(g_rec.opens.load(), attempt);
        advance(0.5);
    }
    run_job(6, "x");
    EXPECT_EQ(g_rec.opens.load(), 6);
    EXPECT_EQ(log.count("[pipe] mt open failed 5 次：boom，本次不再重试"), 1);
    EXPECT_EQ(s->mt_ready.load(), 0);

    // A pipeline restart keeps the verdict: no opening for the rest of the process.
    stop();
    g_rec.fail_open = false;
    advance(1e6);
    start();
    s->mt_requests |= kMtRequestWarmUp;
    run_job(7, "after restart");
    settle();
    EXPECT_EQ(g_rec.opens.load(), 6);
    EXPECT_EQ(translations(), 0u);
    EXPECT_EQ(s->results_write, 0);
}

// An opening that succeeds clears the failures before it: later failures count from one again
// and get their full five retries.
TEST_F(WorkerTest, ASuccessfulOpeningStartsTheRetryCountAgain) {
    g_rec.fail_open = true;
    start();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        run_job(attempt, "x");
        advance(10.0);
    }
    EXPECT_EQ(g_rec.opens.load(), 3);
    g_rec.fail_open = false;
    run_job(4, "opens");
    EXPECT_EQ(s->mt_ready.load(), 1);
    EXPECT_EQ(translations(), 1u);

    // The session is released; the next openings fail again.
    g_rec.fail_open = true;
    s->mt_requests |= kMtRequestRelease;
    ASSERT_TRUE(wait_for([&] { return g_rec.closes.load() == 1; }));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        run_job(10 + attempt, "x");
        EXPECT_EQ(g_rec.opens.load(), 4 + attempt);
        advance(10.0);
    }
    EXPECT_EQ(log.count("[pipe] mt open failed（第 1 次）：boom，10 秒后重试"), 2);
    EXPECT_EQ(log.count("[pipe] mt open failed（第 5 次）：boom，10 秒后重试"), 1);
    EXPECT_EQ(log.count("[pipe] mt open failed 5 次：boom，本次不再重试"), 0);
    run_job(20, "x");
    EXPECT_EQ(g_rec.opens.load(), 10);
    EXPECT_EQ(log.count("[pipe] mt open failed 5 次：boom，本次不再重试"), 1);
}

TEST_F(WorkerTest, FullResultQueueDropsTranslations) {
    // Filled before start(), so the worker cannot add to the queue meanwhile.
    for (int id = 100; id < 115; ++id) ASSERT_TRUE(pipeline_queue_result(s, id, "unread"));  // 15 unread
    start();
    run_job(1, "dropped");
    // The write index has not moved: the queue has 16 slots and counts as full at 15, since one
    // more would make write equal read, which means empty. The translation itself still ran and
    // was logged.
    EXPECT_EQ(s->results_write, 15);
    EXPECT_EQ(log.count("[mt] 译完（0.00s）：译:dropped"), 1);
    s->lock_live = 1;
    LineUpdate taken;
    ASSERT_TRUE(pipeline_take_update(&taken));  // the main tick takes one
    EXPECT_EQ(taken.sentence_id, 100);
    run_job(2, "kept");
    // Taking one result freed a place, so the new one goes into slot 15 and the write index wraps
    // from 15 to 0.
    EXPECT_EQ(s->results_write, 0);
    EXPECT_EQ(s->results[15].sentence_id, 2);
    EXPECT_STREQ(s->results[15].text, "译:kept");
}

// An empty text counts as a failure even though the engine returned kOk; in the other case the
// engine's own message ends up in the log line.
TEST_F(WorkerTest, FailedTranslationsAreLoggedAndNotQueued) {
    struct Case {
        const char* reply;
        const char* error;
        const char* logged;
    } cases[] = {
        {"", "", "[mt] 翻译失败（0.00s）：空结果"},
        {"unused", "该方向的翻译模型未启用", "[mt] 翻译失败（0.00s）：该方向的翻译模型未启用"},
    };
    start();
    int id = 1;
    for (const Case& c : cases) {
        {
            // The worker is already running and reads both fields in rec_translate, so they change
            // together under the lock.
            std::lock_guard<std::mutex> g(g_rec.lock);
            g_rec.reply = c.reply;
            g_rec.error = c.error;
        }
        run_job(id++, "text");
        EXPECT_EQ(log.count(c.logged), 1) << c.logged;
    }
    EXPECT_EQ(s->results_write, 0);
    EXPECT_EQ(g_rec.opens.load(), 1);  // the engine stays open after a failed translation
}

TEST_F(WorkerTest, RunsTheOpusMtEngine) {
    TempDir models;
    mt_make_root(models.path(), "word", "word");
    ScopedEnv dir("TQ_MT_DIR", models.path().c_str());
    static AppConfig cfg;
    config_defaults(&cfg);
    config_publish(&cfg);
    mt_register_builtin();
    s->mt_engine = mt_first_engine();
    ASSERT_NE(s->mt_engine, nullptr);
    EXPECT_STREQ(s->mt_engine->name, "opus-mt");
    pipeline_translator_set_clock(nullptr);

    s->trans_lang = 1;
    s->mt_requests |= kMtRequestWarmUp;
    start();
    ASSERT_TRUE(wait_for([&] { return log.count("[mt] 预热完成（") == 1; })) << log.text();
    EXPECT_EQ(log.count("[mt] 模型就绪 #0"), 1);
    push_job(3, "hello world");
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> g(s->lock);
        return s->results_write == 1;
    }));
    EXPECT_EQ(s->results[0].sentence_id, 3);
    EXPECT_STREQ(s->results[0].text, "你好 世界");
    stop();
    config_publish(nullptr);
}

// After the five failures a change of the model files lets the next job open at once, and the
// failure shows until an opening succeeds.
TEST_F(WorkerTest, ChangedModelFilesEndTheGivingUp) {
    g_rec.fail_open = true;
    start();
    for (int attempt = 1; attempt <= 6; ++attempt) {
        run_job(attempt, "x");
        advance(10.0);
    }
    EXPECT_EQ(g_rec.opens.load(), 6);
    EXPECT_TRUE(pipeline_translator_open_failing());
    g_rec.fail_open = false;
    run_job(7, "still given up");
    EXPECT_EQ(g_rec.opens.load(), 6);
    pipeline_translator_retry_soon();
    run_job(8, "restored");
    EXPECT_EQ(g_rec.opens.load(), 7);
    EXPECT_EQ(s->mt_ready.load(), 1);
    EXPECT_EQ(last_text(), "restored");
    EXPECT_FALSE(pipeline_translator_open_failing());
}
