// Choosing the audio sources against a private PulseAudio server, and the level meter of the
// idle overlay fed by what they capture.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/text_utf8.h"
#include "platform/platform.h"
#include "support/pulse_daemon.h"
#include "support/test_wav.h"

namespace {
class Sources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pulse.started()) << pulse.error();
        audio_register_builtin();
        app = std::make_unique<App>();
        app_defaults(app.get());
        config_defaults(&app->config);
        tone = pulse.folder() + "/tone.wav";
        wav_write(tone, 48000, 2, 16, wav_signal(48000, {{30, 500, 0.5}}));
    }
    void TearDown() override { audio_close_all(); }
    void play_as(const char* name, int count) {
        ASSERT_GT(pulse.start_player("paplay -d testsink '" + tone + "'",
                                     std::string("PULSE_PROP='application.process.binary=") + name + "'"),
                  0);
        ASSERT_TRUE(pulse.wait_sink_inputs(count));
    }
    void select(int mode, const char* src_app) {
        app->config.src_mode = mode;
        text_copy(app->config.src_app, sizeof app->config.src_app, src_app);
        select_sources(app.get());
    }
    PulseDaemon pulse;
    std::unique_ptr<App> app;
    std::string tone;
};
}  // namespace

TEST_F(Sources, SystemSoundMicrophoneAndApplications) {
    select(0, "");
    EXPECT_EQ(app->audio_open, 1);
    EXPECT_EQ(app->mic_open, 0);
    EXPECT_EQ(audio_active_count(), 1);

    select(1, "");
    EXPECT_EQ(app->audio_open, 1);
    EXPECT_EQ(app->mic_open, 1);
    EXPECT_EQ(audio_active_count(), 2);

    select(2, "tone-b");  // nothing plays: system sound instead, the setting stays
    EXPECT_EQ(app->audio_open, 1);
    EXPECT_EQ(app->app_count, 0);
    EXPECT_EQ(app->config.src_mode, 2);

    play_as("tone-a", 1);
    play_as("tone-b", 2);
    select(2, "tone-b");
    ASSERT_EQ(app->app_count, 2);
    EXPECT_EQ(app->audio_open, 1);
    EXPECT_STREQ(app->app_list[app->app_index].name, "tone-b");
    EXPECT_STREQ(app->applied_src_app, "tone-b");
    EXPECT_EQ(app->applied_src_mode, 2);
    EXPECT_EQ(audio_active_count(), 1);

    select(2, "");  // no choice yet: the first one playing
    EXPECT_EQ(app->app_index, 0);
    EXPECT_STREQ(app->config.src_app, app->app_list[0].name);
}

// A chosen application that is silent keeps its place in the settings (another one playing
// does not take it over), and the system sound is heard until it plays.
TEST_F(Sources, SilentChoiceIsKeptAndSystemSoundHeard) {
    play_as("tone-b", 1);
    select(2, "tone-a");
    EXPECT_EQ(app->audio_open, 1);
    ASSERT_EQ(app->app_count, 1);
    EXPECT_EQ(app->app_index, -1);
    EXPECT_STREQ(app->config.src_app, "tone-a");
    EXPECT_STREQ(app->applied_src_app, "tone-a");
    std::vector<int16_t> out(kAudioMaxRead);
    for (double end = plat_now_seconds() + 10; plat_now_seconds() < end && audio_level_db.load() < -12.0f;) {
        if (audio_read(out.data(), kAudioMaxRead) == 0) plat_sleep_ms(10);
    }
    EXPECT_GT(audio_level_db.load(), -12.0f) << "the system sound was not heard";  // a 0.5 sine is -9 dBFS
}

TEST_F(Sources, IdleOverlayMetersTheOpenSource) {
    play_as("tone-a", 1);
    select(0, "");
    ASSERT_EQ(app->audio_open, 1);
    OverlayPointer nowhere{};
    float loudest = 0;
    for (int i = 0; i < 100 && loudest < 0.5f; ++i) {  // up to 5 s of 50 ms ticks
        app_tick_at(app.get(), 0.05f, &nowhere);
        plat_sleep_ms(50);
        for (float v : app->level_history) loudest = v > loudest ? v : loudest;
    }
    EXPECT_GE(loudest, 0.5f);  // a tone at half scale reads about −6 dB: (−6 + 54) / 48 = 1
}
