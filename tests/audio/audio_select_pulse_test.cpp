// The audio selection against a private PulseAudio server: which sources each mode opens, the
// application chosen by name or the first one playing, and what the record keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_select.h"
#include "base/config.h"
#include "base/text_utf8.h"
#include "platform/platform.h"
#include "support/pulse_daemon.h"
#include "support/test_wav.h"

namespace {
class Select : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pulse.started()) << pulse.error();
        audio_register_builtin();
        tone = pulse.folder() + "/tone.wav";
        wav_write(tone, 48000, 2, 16, wav_signal(48000, {{30, 500, 0.5}}));
    }
    void TearDown() override { audio_select_close(&sel); }
    void play_as(const char* name, int count) {
        ASSERT_GT(pulse.start_player("paplay -d testsink '" + tone + "'",
                                     std::string("PULSE_PROP='application.process.binary=") + name + "'"),
                  0);
        ASSERT_TRUE(pulse.wait_sink_inputs(count));
    }
    // Selects `mode` with `chosen`; what the selection made of the name stays in `app`.
    void select(int mode, const char* chosen) {
        text_copy(app, sizeof app, chosen);
        audio_select_apply(&sel, mode, app, sizeof app);
    }
    PulseDaemon pulse;
    AudioSelection sel{};
    char app[64] = "";
    std::string tone;
};
}  // namespace

TEST_F(Select, SystemSoundMicrophoneAndApplications) {
    select(kSourceSystem, "");
    EXPECT_EQ(sel.main_open, 1);
    EXPECT_EQ(sel.mic_open, 0);
    EXPECT_EQ(audio_active_count(), 1);

    select(kSourceSystemMic, "");
    EXPECT_EQ(sel.main_open, 1);
    EXPECT_EQ(sel.mic_open, 1);
    EXPECT_EQ(audio_active_count(), 2);

    select(kSourceApp, "tone-b");  // nothing plays: the system sound is heard in its place
    EXPECT_EQ(sel.main_open, 1);
    EXPECT_EQ(sel.mic_open, 0);
    EXPECT_EQ(sel.app_count, 0);
    EXPECT_EQ(sel.mode, kSourceApp);

    play_as("tone-a", 1);
    play_as("tone-b", 2);
    select(kSourceApp, "tone-b");
    ASSERT_EQ(sel.app_count, 2);
    EXPECT_EQ(sel.main_open, 1);
    EXPECT_STREQ(sel.apps[sel.app_index].name, "tone-b");
    EXPECT_STREQ(sel.app, "tone-b");
    EXPECT_EQ(sel.mode, kSourceApp);
    EXPECT_EQ(audio_active_count(), 1);
    EXPECT_FALSE(audio_select_differs(&sel, kSourceApp, "tone-b"));
    EXPECT_TRUE(audio_select_differs(&sel, kSourceApp, "tone-a"));
    EXPECT_TRUE(audio_select_differs(&sel, kSourceSystem, "tone-b"));

    select(kSourceApp, "");  // no choice yet: the first one playing, handed back to the caller
    EXPECT_EQ(sel.app_index, 0);
    EXPECT_STREQ(app, sel.apps[0].name);
    EXPECT_STREQ(sel.app, app);

    audio_select_close(&sel);
    EXPECT_EQ(sel.main_open, 0);
    EXPECT_EQ(audio_active_count(), 0);
    EXPECT_EQ(audio_level_db.load(), -96.0f);
}

// A chosen application that is silent keeps its place (another one playing does not take it
// over), and the system sound is heard until it plays.
TEST_F(Select, SilentChoiceIsKeptAndSystemSoundHeard) {
    play_as("tone-b", 1);
    select(kSourceApp, "tone-a");
    EXPECT_EQ(sel.main_open, 1);
    ASSERT_EQ(sel.app_count, 1);
    EXPECT_EQ(sel.app_index, -1);
    EXPECT_STREQ(app, "tone-a");
    EXPECT_STREQ(sel.app, "tone-a");
    std::vector<int16_t> out(kAudioMaxRead);
    for (double end = plat_now_seconds() + 10; plat_now_seconds() < end && audio_level_db.load() < -12.0f;) {
        if (audio_read(out.data(), kAudioMaxRead) == 0) plat_sleep_ms(10);
    }
    EXPECT_GT(audio_level_db.load(), -12.0f) << "the system sound was not heard";  // a 0.5 sine is -9 dBFS
}
