// The settings-driven parts of the application object, without a window: window alpha from the
// opacity setting, which settings changes restart a running recognition, and the transcript folder.
#include <gtest/gtest.h>

#include "app/app.h"
#include "audio/audio.h"
#include "base/config.h"
#include "base/ui_text.h"
#include "kit/kit.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"
#include "support/pulse_daemon.h"
#include "support/test_support.h"
#include "update/catalog_local.h"

namespace {

struct AppFixture {
    TempDir dir;
    ScopedEnv log{"LOCALAPPDATA", dir.path().c_str()};
    App app;
    AppFixture() {
        app_defaults(&app);
        config_defaults(&app.config);
        app.applied_src_mode = app.config.src_mode;  // no source reselection in these tests
        app.applied_asr_lang = app.config.asr_lang;
        app.applied_punct = app.config.punct;
        app.applied_trans_lang = app.config.trans_lang;
        app.live_translate = app.config.translate;
    }
    ~AppFixture() {
        kit_font_destroy(&app.font_orig);
        kit_font_destroy(&app.font_trans);
        kit_font_destroy(&app.font_icon);
        kit_font_destroy(&app.font_hint);
    }
};

TEST(AppLifecycle, OpacityGivesTheWindowAlpha) {
    struct Case {
        int opacity, alpha;
    } cases[] = {{0, 255}, {30, 76}, {50, 127}, {95, 242}, {100, 255}};
    for (const Case& c : cases) {
        AppFixture f;
        f.app.config.opacity = c.opacity;
        apply_opacity(&f.app);
        EXPECT_EQ(f.app.applied_alpha, c.alpha) << c.opacity;
        EXPECT_EQ(overlay_state()->window_alpha, c.alpha) << c.opacity;
    }
}

TEST(AppLifecycle, LanguageAndPunctuationChangesRestartOnlyARunningRecognition) {
    struct Case {
        const char* name;
        int running;
        int asr_delta, punct_delta;
        int restart;
    } cases[] = {
        {"language while running", 1, 1, 0, 1}, {"punctuation while running", 1, 0, 1, 1},
        {"language while idle", 0, 1, 0, 0},    {"punctuation while idle", 0, 0, 1, 0},
        {"nothing while running", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.app.recognition_running = c.running;
        f.app.config.asr_lang = (f.app.config.asr_lang + c.asr_delta) % 4;
        f.app.config.punct = c.punct_delta ? !f.app.config.punct : f.app.config.punct;
        app_settings_apply(&f.app);
        EXPECT_EQ(f.app.restart_requested, c.restart) << c.name;
        EXPECT_EQ(f.app.applied_asr_lang, f.app.config.asr_lang) << c.name;
        EXPECT_EQ(f.app.applied_punct, f.app.config.punct) << c.name;
        if (c.asr_delta) {
            EXPECT_EQ(pipeline_state()->asr_lang.load(), f.app.config.asr_lang) << c.name;
        }
        EXPECT_EQ(f.app.redraw_needed, 1) << c.name;
        EXPECT_NE(f.app.font_orig, nullptr) << c.name;  // appearance applied as well
    }
}

TEST(AppLifecycle, TranslationSettingFollowsIntoTheLiveState) {
    AppFixture f;
    f.app.config.translate = 1;
    f.app.live_translate = 0;
    app_settings_apply(&f.app);
    EXPECT_EQ(f.app.live_translate, 1);
    EXPECT_EQ(pipeline_state()->translate_on.load(), 1);
    f.app.config.translate = 0;
    app_settings_apply(&f.app);
    EXPECT_EQ(f.app.live_translate, 0);
    EXPECT_EQ(pipeline_state()->translate_on.load(), 0);
}

// A transcript folder chosen in the settings takes the next line; an empty one is the default.
TEST(AppLifecycle, TranscriptFolderSettingFollowsIntoTheWriter) {
    AppFixture f;
    const std::string chosen = f.dir.file("字幕");
    snprintf(f.app.config.transcript_dir, sizeof f.app.config.transcript_dir, "%s", chosen.c_str());
    app_settings_apply(&f.app);
    char folder[1024];
    ASSERT_TRUE(transcript_folder(folder, sizeof folder));
    EXPECT_EQ(folder, chosen);
    f.app.config.transcript_dir[0] = 0;
    app_settings_apply(&f.app);
    char fallback[1024];
    ASSERT_TRUE(transcript_folder(folder, sizeof folder));
    ASSERT_TRUE(transcript_default_folder(fallback, sizeof fallback));
    EXPECT_STREQ(folder, fallback);
}

// A missing punctuation model opens the guide, but recognition starts with a ready recogniser once
// the first start is over.
TEST(AppLifecycle, AMissingOptionalModelHoldsNoStartBack) {
    struct Case {
        int onboard_done;
        bool model;
        bool starts;
    } cases[] = {{1, true, true}, {0, true, false}, {1, false, false}};
    for (const Case& c : cases) {
        AppFixture f;
        ScopedEnv punct("TQ_PUNCT_DIR", f.dir.file("no-punct").c_str());
        plat_set_program_dir(f.dir.path().c_str());
        if (c.model) {
            const LocalModelSpec& zh = kLocalModels[0];
            plat_mkdirs(f.dir.file(zh.dir).c_str(), 0);
            for (int i = 0; i < zh.file_count; ++i)
                write_file(f.dir.file(std::string(zh.dir) + "/" + zh.files[i].local), std::string(2048, 'x'));
        }
        f.app.config.punct = 1;
        f.app.config.punct_skip = 0;
        f.app.config.onboard_done = c.onboard_done;
        EXPECT_EQ(app_starts_at_create(&f.app.config), c.starts) << c.onboard_done << c.model;
        plat_set_program_dir(nullptr);
    }
}

// Leaving the guide applies what it changed (translation turned on as the first start ended).
TEST(AppLifecycle, GuideStartAppliesTheSettings) {
    AppFixture f;
    f.app.config.translate = 1;
    f.app.live_translate = 0;
    app_on_guide_start(&f.app);
    EXPECT_EQ(f.app.live_translate, 1);
    EXPECT_EQ(f.app.start_requested, 1);
    set_translation(0);
}

}  // namespace

TEST(AppLifecycle, StartAskedForWithoutASoundServerRunsOnceASourceOpens) {
    AppFixture f;
    ScopedEnv zh("TQ_MODEL_ZH", f.dir.file("no-model").c_str());
    audio_register_builtin();
    pipeline_reset();
    f.app.audio_open = 0;  // the main source did not open: no sound server yet
    recognition_request_start(&f.app);
    EXPECT_EQ(f.app.recognition_pending, 0);
    PulseDaemon pulse;  // the server comes up; a later selection (a settings change, say) opens the source
    ASSERT_TRUE(pulse.started()) << pulse.error();
    select_sources(&f.app);
    ASSERT_EQ(f.app.audio_open, 1);
    OverlayPointer outside{};
    app_tick_at(&f.app, 0.033f, &outside);
    EXPECT_EQ(f.app.recognition_pending, 1);
    pipeline_stop();
    audio_close_all();
    pipeline_reset();
}

// A first start (no settings file, or one without the key) takes the system's language; a chosen
// one stays whatever the system says; a change in the settings is applied at once.
TEST(AppLifecycle, InterfaceLanguageFromTheSystemAtTheFirstStartOnly) {
    struct Case {
        int stored;  // -1: no key
        const char* lang;
        int want;
    } cases[] = {
        {-1, "en_US.UTF-8", kUiLangEn},        {-1, "zh_CN.UTF-8", kUiLangZh},        {-1, "C", kUiLangZh},
        {kUiLangZh, "en_US.UTF-8", kUiLangZh}, {kUiLangEn, "zh_CN.UTF-8", kUiLangEn},
    };
    ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
    for (const Case& c : cases) {
        ScopedEnv lang("LANG", c.lang);
        AppConfig cfg;
        config_defaults(&cfg);
        cfg.ui_lang = c.stored;
        app_language_at_start(&cfg);
        EXPECT_EQ(cfg.ui_lang, c.want) << c.stored << " " << c.lang;
        EXPECT_EQ(ui_lang(), c.want) << c.stored << " " << c.lang;
    }
    AppFixture f;
    for (int lang : {kUiLangEn, kUiLangZh}) {
        f.app.config.ui_lang = lang;
        app_settings_apply(&f.app);
        EXPECT_EQ(ui_lang(), lang);
    }
}
