// The overlay's requests of the audio selection against a private PulseAudio server: a source
// chosen in the menu and one chosen in the settings end alike, a choice changed twice before it is
// applied opens only what it ends on, and the idle overlay meters what the sources capture.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "base/app_log.h"
#include "base/text_utf8.h"
#include "base/ui_text.h"
#include "kit/kit.h"
#include "pipeline/pipeline.h"
#include "platform/platform.h"
#include "support/pulse_daemon.h"
#include "support/test_support.h"
#include "support/test_wav.h"

namespace {
// What a selection left behind, in the record and in the capture front.
struct Applied {
    int mode;
    std::string app;
    int main_open, mic_open, active;
    bool operator==(const Applied&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Applied& a) {
    return os << "mode " << a.mode << " app '" << a.app << "' main " << a.main_open << " mic " << a.mic_open
              << " active " << a.active;
}

class Sources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pulse.started()) << pulse.error();
        plat_set_program_dir(dir.path().c_str());
        audio_register_builtin();
        pipeline_reset();
        app = make_app();
        tone = pulse.folder() + "/tone.wav";
        wav_write(tone, 48000, 2, 16, wav_signal(48000, {{30, 500, 0.5}}));
    }
    void TearDown() override {
        audio_select_close(&app->sources);
        release(app.get());
        app_log_close();
        plat_set_program_dir(nullptr);
    }
    // An application object as at start, its pipeline settings those of the defaults.
    std::unique_ptr<App> make_app() {
        auto a = std::make_unique<App>();
        app_defaults(a.get());
        config_defaults(&a->config);
        a->config.ui_lang = ui_lang();
        set_asr_lang(a->config.asr_lang);
        set_punct(a->config.punct);
        set_trans_lang(a->config.trans_lang);
        return a;
    }
    static void release(App* a) {
        kit_font_destroy(&a->font_orig);
        kit_font_destroy(&a->font_trans);
        kit_font_destroy(&a->font_icon);
        kit_font_destroy(&a->font_hint);
    }
    void play_as(const char* name, int count) {
        ASSERT_GT(pulse.start_player("paplay -d testsink '" + tone + "'",
                                     std::string("PULSE_PROP='application.process.binary=") + name + "'"),
                  0);
        ASSERT_TRUE(pulse.wait_sink_inputs(count));
    }
    static Applied applied(const App* a) {
        const AudioSelection& s = a->sources;
        return {s.mode, s.app, s.main_open, s.mic_open, audio_active_count()};
    }
    // Sources opened since the start of the test, by the front's log line.
    int opens() {
        app_log_close();
        std::string log = read_file(dir.file("Tarnquil/tarnquil.log"));
        int n = 0;
        for (size_t at = log.find("[audio] 打开 "); at != std::string::npos; at = log.find("[audio] 打开 ", at + 1))
            ++n;
        return n;
    }
    TempDir dir;
    ScopedEnv log{"LOCALAPPDATA", dir.path().c_str()};
    PulseDaemon pulse;
    std::unique_ptr<App> app;
    std::string tone;
};
}  // namespace

// The menu's choice and the same choice in the settings dialog go through the one apply: the
// same sources open, the record and the settings say the same, and the menu saves its choice.
TEST_F(Sources, MenuAndSettingsChoicesEndAlike) {
    play_as("tone-a", 1);
    play_as("tone-b", 2);
    struct Case {
        int mode;
        const char* app;
    } cases[] = {{kSourceSystemMic, ""}, {kSourceApp, "tone-b"}, {kSourceSystem, ""}, {kSourceApp, "tone-a"}};
    for (const Case& c : cases) {
        select_sources(app.get());           // system sound, as the defaults ask
        SoundingApp playing[kAudioMaxApps];  // the list as the menu takes it when it pops up
        int count = audio_list_sounding_apps(playing, kAudioMaxApps);
        SourceChoice choices[8];
        int n = overlay_source_choices(app->config.src_mode, app->config.src_app, playing, count, choices, 8);
        const SourceChoice* pick = nullptr;
        for (int i = 0; i < n; ++i)
            if (choices[i].mode == c.mode && (c.mode != kSourceApp || std::string(choices[i].app) == c.app))
                pick = &choices[i];
        ASSERT_NE(pick, nullptr) << c.mode << " " << c.app;
        overlay_choose_source(app.get(), pick);
        Applied by_menu = applied(app.get());
        AppConfig saved{};
        config_load(&saved);
        EXPECT_EQ(saved.src_mode, c.mode);
        audio_select_close(&app->sources);
        release(app.get());

        app = make_app();
        select_sources(app.get());
        app->config.src_mode = c.mode;
        text_copy(app->config.src_app, sizeof app->config.src_app, c.app);
        app_settings_apply(app.get());  // what the settings dialog's change does
        Applied by_settings = applied(app.get());
        EXPECT_EQ(by_menu, by_settings) << c.mode << " " << c.app;
        EXPECT_EQ(by_settings.mode, c.mode);
        EXPECT_EQ(by_settings.app, app->config.src_app);
        EXPECT_EQ(by_settings.main_open, 1);
        EXPECT_EQ(by_settings.mic_open, c.mode == kSourceSystemMic ? 1 : 0);
        audio_select_close(&app->sources);
        release(app.get());
        app = make_app();
    }
}

// Two changes before the settings are applied: the sources follow the second alone, and a change
// undone before it is applied opens nothing again.
TEST_F(Sources, ChoiceChangedTwiceBeforeApplyOpensWhatItEndsOn) {
    select_sources(app.get());
    ASSERT_EQ(opens(), 1);
    app->config.src_mode = kSourceSystemMic;
    app->config.src_mode = kSourceSystem;  // undone before it was applied
    app_settings_apply(app.get());
    EXPECT_EQ(opens(), 1);
    EXPECT_EQ(app->sources.mic_open, 0);

    app->config.src_mode = kSourceApp;
    text_copy(app->config.src_app, sizeof app->config.src_app, "tone-a");
    app->config.src_mode = kSourceSystemMic;
    app_settings_apply(app.get());
    EXPECT_EQ(opens(), 3);  // system sound and the microphone, once each
    EXPECT_EQ(app->sources.mode, kSourceSystemMic);
    EXPECT_EQ(app->sources.mic_open, 1);
    EXPECT_EQ(audio_active_count(), 2);
}

// The settings' own application is the one the selection chose and the record names.
TEST_F(Sources, FirstPlayingApplicationBecomesTheSetting) {
    play_as("tone-a", 1);
    app->config.src_mode = kSourceApp;
    app_settings_apply(app.get());
    EXPECT_STREQ(app->config.src_app, "tone-a");
    EXPECT_STREQ(app->sources.app, "tone-a");
    EXPECT_EQ(app->sources.app_index, 0);
    int before = opens();
    app_settings_apply(app.get());  // nothing changed since: nothing opens again
    EXPECT_EQ(opens(), before);
}

TEST_F(Sources, IdleOverlayMetersTheOpenSource) {
    play_as("tone-a", 1);
    select_sources(app.get());
    ASSERT_EQ(app->sources.main_open, 1);
    OverlayPointer nowhere{};
    float loudest = 0;
    for (int i = 0; i < 100 && loudest < 0.5f; ++i) {  // up to 5 s of 50 ms ticks
        app_tick_at(app.get(), 0.05f, &nowhere);
        plat_sleep_ms(50);
        for (float v : app->level_history) loudest = v > loudest ? v : loudest;
    }
    EXPECT_GE(loudest, 0.5f);  // a tone at half scale reads about −6 dB: (−6 + 54) / 48 = 1
}
