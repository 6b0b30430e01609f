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
        {{0, 0, 1, 1, 0, 0, "", "/p/models", "某个新的原因"}, "The recognition model failed to load: 某个新的原因\n"},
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
