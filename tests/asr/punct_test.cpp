// The punctuation restorer on the generated CT-Transformer-shaped model.
#include "asr/punct.h"

#include "asr/sherpa_api.h"
#include "platform/platform.h"
#include "support/asr_fixture.h"

// Drives the punctuation restorer through a zeroed RecognizerInstance on which only punct_enabled
// is set, without opening an engine. The fixture loads the runtime before each test and releases
// the model afterwards. Tests choose the model folder and idle limit through environment
// variables, then check the returned text, the instance's fields and the log. A model is loaded
// either by an explicit prepare or by the first restore that needs it.
class PunctTest : public AsrTest {
protected:
    void SetUp() override {
        AsrTest::SetUp();
        EngineError err = {};
        ASSERT_EQ(asr_sherpa_load(&err), kOk) << err.message;
        inst_.punct_enabled = 1;
    }
    void TearDown() override {
        asr_punct_release(&inst_);
        AsrTest::TearDown();
    }
    // The restorer edits the buffer in place, so the text is copied into one with room to grow: a
    // single "。" adds three bytes in UTF-8.
    std::string restore(const char* text) {
        char buf[1024];
        snprintf(buf, sizeof buf, "%s", text);
        asr_punct_restore(&inst_, buf, sizeof buf);
        return buf;
    }
    RecognizerInstance inst_ = {};
};

TEST_F(PunctTest, RestoresPunctuationOnFinals) {
    ScopedEnv dir("TQ_PUNCT_DIR", asr_model("punct").c_str());
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"好好好", "好好好。"},
        {"hello world", "hello，world。"},
        {"hello world 好吗", "hello，world好吗？"},
        {"Hello WORLD", "Hello，WORLD。"},
        {"", ""},
    };
    // Nothing has called asr_punct_prepare here, so the first restore also loads the model.
    for (const Case& c : cases) EXPECT_EQ(restore(c.in), c.out) << c.in;
    EXPECT_TRUE(logged("[asr] 标点模型就绪（"));
    EXPECT_TRUE(logged("[asr] 标点 +"));
}

TEST_F(PunctTest, IdleLimitIsClamped) {
    struct Case {
        const char* value;
        uint64_t seconds;
    } cases[] = {
        {nullptr, 120}, {"", 120}, {"1", 5}, {"5", 5}, {"30", 30}, {"3600", 3600}, {"99999", 3600}, {"x", 5},
    };
    for (const Case& c : cases) {
        ScopedEnv idle("TQ_PUNCT_IDLE_S", c.value);
        EXPECT_EQ(asr_punct_idle_limit_s(), c.seconds) << (c.value ? c.value : "unset");
    }
}

TEST_F(PunctTest, IdleReleaseThenLazyReload) {
    ScopedEnv dir("TQ_PUNCT_DIR", asr_model("punct").c_str());
    ScopedEnv idle("TQ_PUNCT_IDLE_S", "1");  // behaves as 5 s
    asr_punct_prepare(&inst_);
    ASSERT_NE(inst_.punct, nullptr);
    // Backdating the last use replaces a real wait: 4 s is under the 5 s limit and keeps the
    // model, 5 s reaches it and releases.
    inst_.punct_last_used = plat_tick_ms() - 4000;
    asr_punct_idle_check(&inst_);
    EXPECT_NE(inst_.punct, nullptr);
    inst_.punct_last_used = plat_tick_ms() - 5000;
    asr_punct_idle_check(&inst_);
    EXPECT_EQ(inst_.punct, nullptr);
    // The flag must outlast an idle release, or the next restore would leave the text bare instead
    // of reloading.
    EXPECT_EQ(inst_.punct_enabled, 1);
    EXPECT_EQ(restore("好好好"), "好好好。");
    std::string text = log();
    size_t released = text.find("[asr] 标点会话空闲释放（5 s 未用），下次定稿再懒加载");
    // Searching from the release skips the ready line that the first load logged; each later find
    // likewise starts at the previous hit, which proves the order.
    size_t reloaded = text.find("[asr] 标点模型就绪（", released);
    size_t used = text.find("[asr] 标点 +", reloaded);
    EXPECT_NE(released, std::string::npos) << text;
    EXPECT_NE(reloaded, std::string::npos) << text;
    EXPECT_NE(used, std::string::npos) << text;
}

TEST_F(PunctTest, MissingModelIsNotRetried) {
    ScopedEnv dir("TQ_PUNCT_DIR", tmp_.file("nothing").c_str());
    asr_punct_prepare(&inst_);
    EXPECT_EQ(inst_.punct, nullptr);
    EXPECT_EQ(inst_.punct_enabled, 0);
    EXPECT_TRUE(
        logged("[asr] 标点模型缺失（models/punct-ct-transformer-zh-en-int8），本次不加标点；"
               "可在引导窗点“下载缺失文件”补装"));
    std::string before = log();
    EXPECT_EQ(restore("好好好"), "好好好");
    // An unchanged log shows that the second call neither searched aloud nor repeated the warning.
    EXPECT_EQ(log(), before);
}

TEST_F(PunctTest, ModelSearch) {
    std::string folder = tmp_.file("p");
    std::filesystem::create_directories(folder);
    ScopedEnv dir("TQ_PUNCT_DIR", folder.c_str());
    char path[1600];
    EXPECT_FALSE(punct_model_path(path, sizeof path));
    EXPECT_STREQ(path, "");
    EXPECT_FALSE(punct_model_present());
    // One byte of content is enough, because the search looks for the file and does not parse it.
    write_file(folder + "/model.onnx", "x");
    EXPECT_TRUE(punct_model_path(path, sizeof path));
    EXPECT_EQ(std::string(path), folder + "/model.onnx");
    // With both files present, the int8 model wins.
    write_file(folder + "/model.int8.onnx", "x");
    EXPECT_TRUE(punct_model_path(path, sizeof path));
    EXPECT_EQ(std::string(path), folder + "/model.int8.onnx");
    // A relative folder found only under the program directory.
    auto cwd = std::filesystem::current_path();
    // The temporary directory has no asr_models folder, so only the program directory can satisfy
    // the relative path.
    std::filesystem::current_path(tmp_.path());
    ScopedEnv relative("TQ_PUNCT_DIR", "asr_models/punct");
    EXPECT_TRUE(punct_model_path(path, sizeof path));
    EXPECT_EQ(std::string(path), program_dir() + "/asr_models/punct/model.onnx");
    EXPECT_TRUE(punct_model_present());
    // The working directory belongs to the whole process and would carry over into later tests.
    std::filesystem::current_path(cwd);
}
