// The overlay's hint: what it says for each state the program can be in, and that it follows the
// state through the tick.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "base/ui_text.h"
#include "pipeline/pipeline.h"
#include "platform/platform.h"
#include "support/test_support.h"

TEST(Hint, SaysWhatStandsBetweenTheUserAndSubtitles) {
    struct Case {
        AppHintFacts facts;
        const char* starts;  // the hint's first words
    } cases[] = {
        {{1, 0, 1, 1, 0, 0, "", "/p/models", ""}, "等待声音…"},
        {{1, 0, 1, 1, 1, 0, "pacat", "/p/models", ""}, "等待声音…"},
        {{1, 0, 1, 1, 1, 1, "pacat", "/p/models", ""}, "“pacat”没有在播放，正在识别系统声音"},
        // Running, but no source delivers (loopback refused, the sound server gone).
        {{1, 0, 1, 1, 0, 0, "", "/p/models", "", 1}, "无法接入系统声音\n"},
        {{1, 0, 1, 1, 1, 1, "pacat", "/p/models", "", 1}, "无法接入“pacat”的声音\n"},
        {{0, 1, 1, 1, 0, 0, "", "/p/models", ""}, "正在加载识别模型…"},
        {{0, 0, 0, 1, 0, 0, "", "/p/models", ""}, "没有识别模型\n右键菜单“资源与运行库…”可下载，或放入 /p/models"},
        {{0, 0, 0, 0, 0, 0, "", "/p/models", "模型不存在：x"}, "没有识别模型"},  // the model comes first
        {{0, 0, 1, 1, 0, 0, "", "/p/models", "识别器创建失败：x"}, "识别模型加载失败：识别器创建失败：x\n"},
        {{0, 0, 1, 0, 0, 0, "", "/p/models", ""}, "无法接入系统声音\n"},
        {{0, 0, 1, 0, 1, 0, "pacat", "/p/models", ""}, "无法接入“pacat”的声音\n"},
        {{0, 0, 1, 1, 0, 0, "", "/p/models", ""}, "识别尚未开始\n"},
    };
    for (const Case& c : cases) {
        char out[kHintCap];
        app_hint_text(&c.facts, out, sizeof out);
        EXPECT_EQ(std::string(out).rfind(c.starts, 0), 0u) << out;
        if (!c.facts.running || c.facts.audio_failing) {
            EXPECT_EQ(std::string(out).find("等待声音"), std::string::npos) << out;
        }
    }
}

// The same states in English; a reason the recogniser gives in Chinese is said in English too,
// what follows it (a folder) as it stands.
TEST(Hint, InEnglish) {
    struct Case {
        AppHintFacts facts;
        const char* starts;
    } cases[] = {
        {{1, 0, 1, 1, 0, 0, "", "/p/models", ""}, "Waiting for sound…"},
        {{1, 0, 1, 1, 1, 1, "pacat", "/p/models", ""}, "“pacat” is not playing; recognising system sound"},
        {{0, 1, 1, 1, 0, 0, "", "/p/models", ""}, "Loading the recognition model…"},
        {{0, 0, 0, 1, 0, 0, "", "/p/models", ""},
         "No recognition model\nRight-click → “Models and runtimes…”, or put one in /p/models"},
        {{0, 0, 1, 1, 0, 0, "", "/p/models", "识别器创建失败：/m/x"},
         "The recognition model failed to load: the recogniser cannot be made: /m/x\n"},
        {{0, 0, 1, 1, 0, 0, "", "/p/models", "中文识别模型未启用"},
         "The recognition model failed to load: the Chinese recognition model is switched off\n"},
        // An engine's own words the hint does not know: the general reason (the log has the words).
        {{0, 0, 1, 1, 0, 0, "", "/p/models", "某个新的原因"},
         "The recognition model failed to load: the recognition model cannot be opened\n"},
        {{0, 0, 1, 0, 0, 0, "", "/p/models", ""}, "Cannot capture the system sound\n"},
        {{0, 0, 1, 0, 1, 0, "pacat", "/p/models", ""}, "Cannot capture the sound of “pacat”\n"},
        {{0, 0, 1, 1, 0, 0, "", "/p/models", ""}, "Recognition has not started\n"},
    };
    ui_set_lang(kUiLangEn);
    for (const Case& c : cases) {
        char out[kHintCap];
        app_hint_text(&c.facts, out, sizeof out);
        EXPECT_EQ(std::string(out).rfind(c.starts, 0), 0u) << out;
    }
    ui_set_lang(kUiLangZh);
}

namespace {
// The first line of the hint for a start that failed for `why`, in the language set now.
std::string failed_line(const char* why) {
    AppHintFacts f = {0, 0, 1, 1, 0, 0, "", "/p/models", why};
    char out[kHintCap];
    app_hint_text(&f, out, sizeof out);
    std::string text(out);
    return text.substr(0, text.find('\n'));
}

// True when `text` holds a character of U+3000 to U+FFFF (CJK texts and full-width marks); the
// English texts' quotes, ellipsis and arrow are below.
bool has_cjk(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0xE3 && c <= 0xEF) return true;
    return false;
}
}  // namespace

// Every reason a start fails for, as the pipeline and the recogniser word it for the log, reads
// English in the English hint; in Chinese it reads as it is written.
TEST(Hint, EveryStartFailureReadsEnglish) {
    struct Case {
        const char* why;  // the start's error message
        const char* en;   // the hint's first line in English
    } cases[] = {
        {"没有可用的识别后端", "no recognition engine"},
        {"识别模型无法打开", "the recognition model cannot be opened"},
        {"识别线程无法启动", "the recognition thread cannot start"},
        {"模型不存在：/m/x", "model not found: /m/x"},
        {"识别器创建失败：/m/x", "the recogniser cannot be made: /m/x"},
        {"双语识别模型未启用", "the bilingual recognition model is switched off"},
        {"中文识别模型未启用", "the Chinese recognition model is switched off"},
        {"英文识别模型未启用", "the English recognition model is switched off"},
        {"没有启用的识别模型", "no recognition model is switched on"},
        {"没有可用的识别模型", "no recognition model can be used"},
        {"缺少识别运行时库 sherpa-onnx-c-api", "the recognition runtime sherpa-onnx-c-api is missing"},
        {"翻译模型缺失：/m/y", "the recognition model cannot be opened"},  // words the hint does not know
    };
    const std::string lead = "The recognition model failed to load: ";
    for (const Case& c : cases) {
        ui_set_lang(kUiLangEn);
        std::string en = failed_line(c.why);
        EXPECT_EQ(en, lead + c.en);
        EXPECT_FALSE(has_cjk(en)) << en;
        ui_set_lang(kUiLangZh);
        EXPECT_EQ(failed_line(c.why), std::string("识别模型加载失败：") + c.why);
    }
}

// The pipeline's own start failures, as it records them, reach the English hint in English.
TEST(Hint, ThePipelinesStartFailuresReadEnglish) {
    TempDir dir;
    plat_set_program_dir(dir.path().c_str());
    ScopedEnv mode("TQ_ASR_MODE", "zh");
    std::string missing = dir.path() + "/none";
    ScopedEnv zh("TQ_MODEL_ZH", missing.c_str());
    struct Case {
        const char* engine;
        std::string en;
    } cases[] = {
        {"nope", "no recognition engine"},
        {"sherpa-onnx", "model not found: " + missing},
    };
    for (const Case& c : cases) {
        pipeline_reset();
        pipeline_start(c.engine);
        EngineError failed = {};
        ASSERT_TRUE(pipeline_start_failed(&failed)) << c.engine;
        ui_set_lang(kUiLangEn);
        EXPECT_EQ(failed_line(failed.message), "The recognition model failed to load: " + c.en) << failed.message;
        ui_set_lang(kUiLangZh);
        pipeline_stop();
    }
    plat_set_program_dir(nullptr);
}

// Through the tick: a program folder without models says so, and once a start failed the hint
// names its reason; the text changes only with the state.
TEST(Hint, FollowsTheStateThroughTheTick) {
    TempDir dir;
    plat_set_program_dir(dir.path().c_str());
    pipeline_reset();
    auto app = std::make_unique<App>();
    app_defaults(app.get());
    app->sources.main_open = 1;
    OverlayPointer outside{};
    app_tick_at(app.get(), 0.1f, &outside);
    EXPECT_EQ(std::string(app->hint).rfind("没有识别模型", 0), 0u) << app->hint;
    EXPECT_NE(std::string(app->hint).find(dir.path() + "/models"), std::string::npos) << app->hint;
    app->recognition_running = 1;
    app_tick_at(app.get(), 0.1f, &outside);
    EXPECT_STREQ(app->hint, "等待声音…");
    plat_set_program_dir(nullptr);
}
