// The pipeline's settings, queues, intake and start/stop without audio.
#include "pipeline/pipeline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "audio/audio.h"
#include "audio/audio_ring.h"
#include "platform/platform.h"
#include "support/asr_fixture.h"

class PipelineTest : public AsrTest {
protected:
    void SetUp() override {
        AsrTest::SetUp();
        pipeline_reset();
    }
    void TearDown() override {
        pipeline_reset();
        AsrTest::TearDown();
    }
    RecognitionState* s = pipeline_state();
};

TEST_F(PipelineTest, Setters) {
    set_translation(1);
    set_translation(1);
    EXPECT_EQ(s->translate_on, 1);
    EXPECT_TRUE(s->mt_requests & kMtRequestWarmUp);
    std::string text = log();
    size_t first = text.find("[pipe] 实时翻译：开（后台预热模型）");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("[pipe] 实时翻译", first + 1), std::string::npos);  // logged once
    set_translation(0);
    EXPECT_TRUE(s->mt_requests & kMtRequestRelease);
    EXPECT_TRUE(logged("[pipe] 实时翻译：关"));

    struct Case {
        int in, stored;
        const char* logged;
    } targets[] = {
        {1, 1, "[pipe] 翻译目标：中文"},
        {5, 0, "[pipe] 翻译目标：自动"},
        {2, 2, "[pipe] 翻译目标：英文"},
        {-1, 0, nullptr},
    };
    for (const Case& c : targets) {
        set_trans_lang(c.in);
        EXPECT_EQ(s->trans_lang, c.stored) << c.in;
        if (c.logged) {
            EXPECT_TRUE(logged(c.logged)) << c.in;
        }
    }
    EXPECT_TRUE(s->mt_requests & kMtRequestTarget);

    s->mt_requests &= ~kMtRequestWarmUp;
    set_asr_lang(7);  // out of range: auto, unchanged
    EXPECT_EQ(s->asr_lang, 0);
    EXPECT_FALSE(s->mt_requests & kMtRequestWarmUp);
    set_asr_lang(3);  // with an automatic target the translator is warmed up for the new language
    EXPECT_EQ(s->asr_lang, 3);
    EXPECT_TRUE(s->mt_requests & kMtRequestWarmUp);

    set_punct(5);
    EXPECT_EQ(s->punct_on, 1);
    EXPECT_TRUE(logged("[pipe] 自动标点：开"));
    set_punct(0);
    EXPECT_TRUE(logged("[pipe] 自动标点：关"));

    // The requests are one word: switching on raises the warm-up and drops a pending release in
    // the same step.
    set_translation(0);
    s->mt_requests = kMtRequestRelease | kMtRequestTarget;
    set_translation(1);
    EXPECT_EQ(s->mt_requests.load(), (uint32_t)(kMtRequestWarmUp | kMtRequestTarget));
}

TEST_F(PipelineTest, JobQueueKeepsTheSevenNewest) {
    for (int id = 1; id <= 8; ++id) pipeline_queue_job(s, id, ("sentence " + std::to_string(id)).c_str());
    std::vector<int> ids;
    for (int i = s->jobs_read; i != s->jobs_write; i = (i + 1) % kJobQueueLen) ids.push_back(s->jobs[i].sentence_id);
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_STREQ(s->jobs[(s->jobs_write + kJobQueueLen - 1) % kJobQueueLen].text, "sentence 8");
}

// A sentence wakes the waiting translator at once while translation is on. While it is off the
// translator would only drop it: it finds it at its next idle pass, not at every sentence.
TEST_F(PipelineTest, ASentenceWakesTheTranslatorOnlyWhileTranslationIsOn) {
    for (int on : {1, 0}) {
        s->translate_on = on;
        std::atomic<bool> waiting{false};
        std::cv_status woke = std::cv_status::no_timeout;
        std::thread translator([&] {
            std::unique_lock<std::mutex> g(s->lock);
            waiting = true;
            woke = s->mt_wake.wait_for(g, std::chrono::milliseconds(on ? 10000 : 300));
        });
        while (!waiting) plat_sleep_ms(1);
        // Its lock is had only once the translator waits: the wait released it.
        pipeline_queue_job(s, 1, "sentence");
        translator.join();
        EXPECT_EQ(woke, on ? std::cv_status::no_timeout : std::cv_status::timeout) << "translation " << on;
    }
}

TEST_F(PipelineTest, ResultQueueKeepsTheFifteenOldest) {
    for (int id = 1; id <= kResultQueueLen; ++id)
        EXPECT_EQ(pipeline_queue_result(s, id, ("translation " + std::to_string(id)).c_str()), id < kResultQueueLen)
            << id;
    std::vector<int> ids;
    for (int i = s->results_read; i != s->results_write; i = (i + 1) % kResultQueueLen)
        ids.push_back(s->results[i].sentence_id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_STREQ(s->results[14].text, "translation 15");
}

TEST_F(PipelineTest, IntakeTakesTranslationsFirstThenTheLatestLine) {
    LineUpdate u;
    EXPECT_FALSE(pipeline_take_update(&u));  // no pipeline: nothing to take
    s->lock_live = 1;
    pipeline_publish_line(s, "好", "zh", 0, 4);
    pipeline_publish_line(s, "好好", "zh", 0, 4);
    ASSERT_TRUE(pipeline_queue_result(s, 3, "hello"));
    ASSERT_TRUE(pipeline_take_update(&u));
    EXPECT_STREQ(u.text, "");
    EXPECT_STREQ(u.translation, "hello");
    EXPECT_EQ(u.sentence_id, 3);
    ASSERT_TRUE(pipeline_take_update(&u));
    EXPECT_STREQ(u.text, "好好");
    EXPECT_EQ(u.sentence_id, 4);
    EXPECT_FALSE(pipeline_take_update(&u));
}

TEST_F(PipelineTest, FinalNotYetTakenSurvivesTheNextSentence) {
    s->lock_live = 1;
    // Sentence 1 ends and sentence 2 starts before the main tick looks; then a translation.
    pipeline_publish_line(s, "好好", "zh", 0, 1);
    pipeline_publish_line(s, "好好好。", "zh", 1, 1);
    pipeline_publish_line(s, "好", "zh", 0, 2);
    ASSERT_TRUE(pipeline_queue_result(s, 1, "good"));
    struct Want {
        const char* text;
        const char* translation;
        int id;
        int is_final;
    } want[] = {
        {"好好好。", "", 1, 1},
        {"", "good", 1, 0},
        {"好", "", 2, 0},
    };
    LineUpdate u;
    for (const Want& w : want) {
        ASSERT_TRUE(pipeline_take_update(&u)) << w.text;
        EXPECT_STREQ(u.text, w.text);
        EXPECT_STREQ(u.translation, w.translation);
        EXPECT_EQ(u.sentence_id, w.id);
        EXPECT_EQ(u.is_final, w.is_final);
    }
    EXPECT_FALSE(pipeline_take_update(&u));
    // A final the tick already took, or a final replaced by its own sentence, is not held again.
    pipeline_publish_line(s, "好好。", "zh", 1, 2);
    ASSERT_TRUE(pipeline_take_update(&u));
    pipeline_publish_line(s, "好", "zh", 0, 3);
    ASSERT_TRUE(pipeline_take_update(&u));
    EXPECT_EQ(u.sentence_id, 3);
    EXPECT_FALSE(pipeline_take_update(&u));
    // Seven held at most, like the other queues: the oldest are dropped.
    for (int id = 10; id < 20; ++id) {
        pipeline_publish_line(s, "x", "zh", 1, id);
    }
    std::vector<int> ids;
    while (pipeline_take_update(&u)) ids.push_back(u.sentence_id);
    EXPECT_EQ(ids, (std::vector<int>{12, 13, 14, 15, 16, 17, 18, 19}));
}

namespace {
int slow_open(void** handle, const AsrOpenOptions*, EngineError* err) {
    plat_sleep_ms(300);
    return engine_error(err, kErrBadFile, "slow engine has no model");
}
const AsrEngine kSlowEngine = {"slow", slow_open, nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

TEST_F(PipelineTest, FailedStartsLeaveThePipelineStopped) {
    asr_register(&kSlowEngine);
    ASSERT_TRUE(pipeline_start_async("slow"));
    EXPECT_FALSE(pipeline_start_async("slow"));  // one start at a time
    pipeline_stop();                             // waits for the start thread
    EXPECT_EQ(s->start_thread, nullptr);
    EXPECT_EQ(s->starting, 0);
    EXPECT_EQ(s->started, 0);
    EXPECT_TRUE(logged("[pipe] 启动：engine=slow"));
    EXPECT_TRUE(logged("[pipe] asr open failed: slow engine has no model"));

    pipeline_start("nope");
    EXPECT_TRUE(logged("[pipe] 没有可用的识别后端（engine=nope）"));
    EXPECT_EQ(s->started, 0);
    EngineError none;
    ASSERT_TRUE(pipeline_start_failed(&none));
    EXPECT_STREQ(result_name(none.code), "kErrUnsupported");
    EXPECT_STREQ(none.message, "没有可用的识别后端");

    ScopedEnv zh("TQ_MODEL_ZH", tmp_.file("none").c_str());
    set_asr_lang(1);
    ASSERT_TRUE(pipeline_start_async("sherpa-onnx"));
    for (int i = 0; i < 2000 && s->starting; ++i) plat_sleep_ms(5);
    EXPECT_EQ(s->started, 0);
    EXPECT_TRUE(logged("[pipe] asr open failed: 模型不存在：" + tmp_.file("none")));
    // The UI reads why, to say it on screen.
    EngineError why;
    ASSERT_TRUE(pipeline_start_failed(&why));
    EXPECT_EQ(std::string(why.message), "模型不存在：" + tmp_.file("none"));
    EXPECT_STREQ(result_name(why.code), "kErrBadFile");  // the engine's code, not a generic one
    pipeline_stop();
}

TEST_F(PipelineTest, StopWaitsForASlowLoadAndARestartWorks) {
    // The model's decoder is a pipe that nobody writes to yet: the start blocks opening it, as on
    // a slow disk, until a writer comes 6 s later with the real file put in its place.
    std::string dir = lay_out("asr-a", "slow");
    std::string decoder = dir + "/decoder-epoch-99-avg-1.int8.onnx";
    std::string real = tmp_.file("decoder.onnx"), pipe_alias = tmp_.file("decoder.pipe");
    ASSERT_EQ(rename(decoder.c_str(), real.c_str()), 0);
    if (!make_fifo(decoder, pipe_alias)) GTEST_SKIP() << "no FIFO on this system to stand for a slow disk";
    std::thread disk([&] {
        plat_sleep_ms(6000);
        rename(real.c_str(), decoder.c_str());
        open_fifo_writer(pipe_alias);
    });
    ScopedEnv zh("TQ_MODEL_ZH", dir.c_str());
    set_asr_lang(1);
    ASSERT_TRUE(pipeline_start_async("sherpa-onnx"));
    plat_sleep_ms(200);
    pipeline_stop();
    EXPECT_EQ(s->start_thread, nullptr);
    EXPECT_EQ(s->starting, 0);
    disk.join();
    plat_sleep_ms(500);
    EXPECT_EQ(s->started, 0) << "a late start runs behind the stop";

    ASSERT_TRUE(pipeline_start_async("sherpa-onnx"));
    for (int i = 0; i < 2000 && s->starting; ++i) plat_sleep_ms(5);
    EXPECT_EQ(s->started, 1) << log();
    pipeline_stop();
    EXPECT_EQ(s->started, 0);
}

namespace {
// An engine that hears nothing and a source the test feeds by hand.
int deaf_open(void** handle, const AsrOpenOptions*, EngineError*) {
    static int instance;
    *handle = &instance;
    return kOk;
}
int deaf_accept(void*, const int16_t*, uint32_t, EngineError*) { return kOk; }
int deaf_poll(void*, AsrResult*) { return kErrNothingNew; }
void deaf_reset(void*) {}
void forget(void** handle) { *handle = nullptr; }
const AsrEngine kDeafEngine = {"deaf", deaf_open, deaf_accept, deaf_poll, deaf_reset, deaf_reset, forget};
int hand_open(void** handle, const AudioOpenOptions*, EngineError*) { return deaf_open(handle, nullptr, nullptr); }
int hand_read(void*, int16_t*, uint32_t, uint32_t, EngineError*) { return kErrUnavailable; }
const AudioBackend kHandSource = {"hand", hand_open, nullptr, hand_read, nullptr, forget};
}  // namespace

// The recognition worker names a capture overflow once each time the count grows, not on every
// read after it.
TEST_F(PipelineTest, OverflowIsLoggedOnceForEachGrowth) {
    if (!asr_find_engine("deaf")) asr_register(&kDeafEngine);
    if (!audio_find_backend("hand")) audio_register(&kHandSource);
    ASSERT_TRUE(audio_open("hand", nullptr));
    AudioRing* ring = audio_slot_ring(0);
    ASSERT_NE(ring, nullptr);
    pipeline_start("deaf");
    ASSERT_EQ(s->started, 1) << log();
    for (int i = 0; i < 2000 && s->worker_passes.load() == 0; ++i) plat_sleep_ms(1);
    std::vector<int16_t> chunk(320, 100);
    auto feed = [&](int chunks) {  // one chunk at a time, each read before the next
        for (int c = 0; c < chunks; ++c) {
            ASSERT_EQ(audio_ring_write(ring, chunk.data(), 320), 320u);
            for (int i = 0; i < 2000 && audio_backlog_samples() > 0; ++i) plat_sleep_ms(1);
        }
    };
    auto lines = [&] {
        std::string text = log();
        int n = 0;
        for (size_t at = text.find("[audio] 缓冲溢出累计"); at != std::string::npos;
             at = text.find("[audio] 缓冲溢出累计", at + 1))
            ++n;
        return n;
    };
    feed(3);
    EXPECT_EQ(lines(), 0);
    for (int growth = 1; growth <= 2; ++growth) {
        audio_overflow_samples.fetch_add(320);
        feed(10);
        EXPECT_EQ(lines(), growth);
    }
    pipeline_stop();
    audio_close_all();
}
