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
        // As after a start: the pipeline holds the settings, and the sources they name are the
        // ones applied (the zeroed record: system sound), so no source reselection in these tests.
        pipeline_reset();
        set_asr_lang(app.config.asr_lang);
        set_punct(app.config.punct);
        set_trans_lang(app.config.trans_lang);
        set_translation(app.config.translate);
    }
    ~AppFixture() {
        kit_font_destroy(&app.font_orig);
        kit_font_destroy(&app.font_trans);
        kit_font_destroy(&app.font_icon);
        kit_font_destroy(&app.font_hint);
    }
};

TEST(AppLifecycle, OpacityGivesTheWindowAlpha) {
    // Alpha is opacity * 255 / 100 cut to a whole number: 30 gives 76.5, so 76, and 95 gives
    // 242.25, so 242. Zero is the exception: it means fully opaque, not invisible.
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
        EXPECT_EQ(pipeline_state()->asr_lang.load(), f.app.config.asr_lang) << c.name;
        EXPECT_EQ(pipeline_state()->punct_on.load(), f.app.config.punct) << c.name;
        EXPECT_EQ(f.app.redraw_needed, 1) << c.name;
        EXPECT_NE(f.app.font_orig, nullptr) << c.name;  // appearance applied as well
    }
}

TEST(AppLifecycle, TranslationSettingFollowsIntoThePipeline) {
    AppFixture f;
    f.app.config.translate = 1;
    app_settings_apply(&f.app);
    EXPECT_EQ(pipeline_state()->translate_on.load(), 1);
    f.app.config.translate = 0;
    app_settings_apply(&f.app);
    EXPECT_EQ(pipeline_state()->translate_on.load(), 0);
}

// A start clears the pipeline's translation switch: a change while it runs waits, and the tick
// hands the setting over once the start is over.
TEST(AppLifecycle, TranslationChangedDuringAStartReachesThePipelineAfterIt) {
    AppFixture f;
    RecognitionState* s = pipeline_state();
    f.app.recognition_pending = 1;
    s->starting = 1;
    f.app.config.translate = 1;
    app_settings_apply(&f.app);
    EXPECT_EQ(s->translate_on.load(), 0);  // the start would clear it again
    s->starting = 0;
    s->started = 1;
    OverlayPointer outside{};
    app_tick_at(&f.app, 0.033f, &outside);
    EXPECT_EQ(f.app.recognition_running, 1);
    EXPECT_EQ(s->translate_on.load(), 1);
    pipeline_reset();
}

// The overlay's translation switch changes the setting and has it applied as a dialog's change is.
TEST(AppLifecycle, OverlayTranslationSwitchGoesThroughTheApply) {
    AppFixture f;
    plat_set_program_dir(f.dir.path().c_str());  // the switch saves the settings there
    toggle_translation(&f.app);
    EXPECT_EQ(f.app.config.translate, 1);
    EXPECT_EQ(pipeline_state()->translate_on.load(), 1);
    EXPECT_NE(f.app.font_orig, nullptr);  // the whole apply ran
    toggle_translation(&f.app);
    EXPECT_EQ(f.app.config.translate, 0);
    EXPECT_EQ(pipeline_state()->translate_on.load(), 0);
    plat_set_program_dir(nullptr);
}

// Two changes of one setting before the settings are applied: the pipeline ends on the second,
// and a change undone before it is applied changes nothing and restarts nothing.
TEST(AppLifecycle, SettingChangedTwiceBeforeApply) {
    struct Case {
        const char* name;
        int32_t AppConfig::*field;
        int first, second;
        int restart;  // while running
        std::atomic<int32_t> RecognitionState::*applied;
    } cases[] = {
        {"language undone", &AppConfig::asr_lang, 2, 0, 0, &RecognitionState::asr_lang},
        {"language twice", &AppConfig::asr_lang, 1, 2, 1, &RecognitionState::asr_lang},
        {"punctuation undone", &AppConfig::punct, 0, 1, 0, &RecognitionState::punct_on},
        {"punctuation off at the second", &AppConfig::punct, 1, 0, 1, &RecognitionState::punct_on},
        {"target undone", &AppConfig::trans_lang, 1, 0, 0, &RecognitionState::trans_lang},
        {"target twice", &AppConfig::trans_lang, 1, 2, 0, &RecognitionState::trans_lang},
        {"translation undone", &AppConfig::translate, 1, 0, 0, &RecognitionState::translate_on},
    };
    for (const Case& c : cases) {
        AppFixture f;
        const int before = f.app.config.*c.field;  // the defaults' value, applied
        f.app.recognition_running = 1;
        uint32_t requests = pipeline_state()->mt_requests.load();
        f.app.config.*c.field = c.first;
        f.app.config.*c.field = c.second;
        app_settings_apply(&f.app);
        EXPECT_EQ((pipeline_state()->*c.applied).load(), c.second) << c.name;
        EXPECT_EQ(f.app.restart_requested, c.restart) << c.name;
        if (c.second == before) {
            EXPECT_EQ(pipeline_state()->mt_requests.load(), requests) << c.name;  // the translator was not asked
        }
    }
    pipeline_reset();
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
    app_on_guide_start(&f.app);
    EXPECT_EQ(pipeline_state()->translate_on.load(), 1);
    EXPECT_EQ(f.app.start_requested, 1);
    set_translation(0);
}

}  // namespace

TEST(AppLifecycle, StartAskedForWithoutASoundServerRunsOnceASourceOpens) {
    AppFixture f;
    ScopedEnv zh("TQ_MODEL_ZH", f.dir.file("no-model").c_str());
    audio_register_builtin();
    pipeline_reset();
    ASSERT_EQ(f.app.sources.main_open, 0);  // the main source did not open: no sound server yet
    recognition_request_start(&f.app);
    EXPECT_EQ(f.app.recognition_pending, 0);
    PulseDaemon pulse;  // the server comes up; a later selection (a settings change, say) opens the source
    ASSERT_TRUE(pulse.started()) << pulse.error();
    select_sources(&f.app);
    ASSERT_EQ(f.app.sources.main_open, 1);
    OverlayPointer outside{};
    app_tick_at(&f.app, 0.033f, &outside);
    EXPECT_EQ(f.app.recognition_pending, 1);
    pipeline_stop();
    audio_select_close(&f.app.sources);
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
