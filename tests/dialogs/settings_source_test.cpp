// The "指定应用" button against a private PulseAudio server: each press steps to the next
// application playing sound; without one it only says so.
#include <memory>

#include "audio/audio.h"
#include "base/theme.h"
#include "dialogs/settings_fixture.h"
#include "support/pulse_daemon.h"
#include "support/test_wav.h"

namespace {

class SettingsSourceTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        pulse = std::make_unique<PulseDaemon>();
        ASSERT_TRUE(pulse->started()) << pulse->error();
    }
    void TearDown() override {
        pulse.reset();
        SettingsTest::TearDown();
    }
    // Starts players named `names`, one at a time so that the server lists them in this order.
    void play(std::initializer_list<const char*> names) {
        std::string tone = pulse->folder() + "/tone.wav";
        wav_write(tone, 48000, 2, 16, wav_signal(48000, {{30, 440, 0.3}}));
        int started = 0;
        for (const char* name : names) {
            ASSERT_GT(pulse->start_player("paplay -d testsink '" + tone + "'",
                                          std::string("PULSE_PROP='application.process.binary=") + name + "'"),
                      0);
            ASSERT_TRUE(pulse->wait_sink_inputs(++started));
        }
    }
    void press_source() {
        render();
        press(400, 477);
    }
    std::unique_ptr<PulseDaemon> pulse;
};

TEST_F(SettingsSourceTest, NoApplicationPlaying) {
    press_source();
    EXPECT_STREQ(dlg->notice, "没有正在出声的应用");
    EXPECT_EQ(dlg->notice_ticks, kSettingsLongNoticeTicks);
    EXPECT_EQ(cfg.src_mode, 0);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(saved(), "");  // nothing changed, nothing written
}

TEST_F(SettingsSourceTest, EachPressTakesTheNextApplication) {
    play({"tone-a", "tone-b", "tone-c"});
    SoundingApp apps[kAudioMaxApps];
    ASSERT_EQ(audio_list_sounding_apps(apps, kAudioMaxApps), 3);
    std::string name[3] = {apps[0].name, apps[1].name, apps[2].name};
    struct Case {
        int src_mode;
        std::string src_app;
        std::string chosen;
    } cases[] = {
        {2, name[1], name[2]},  // the current one is playing: the next
        {2, name[2], name[0]},  // wrapping
        {0, name[1], name[1]},  // another source was chosen: the named one again
        {2, "gone", name[0]},   // not playing any more: the first
    };
    int applied = 0;
    for (const Case& c : cases) {
        cfg.src_mode = c.src_mode;
        snprintf(cfg.src_app, sizeof cfg.src_app, "%s", c.src_app.c_str());
        press_source();
        EXPECT_EQ(cfg.src_mode, 2) << c.src_app;
        EXPECT_EQ(std::string(cfg.src_app), c.chosen) << c.src_app;
        EXPECT_EQ(std::string(dlg->notice), "音源：仅 " + c.chosen);
        EXPECT_EQ(changes, ++applied);
        EXPECT_NE(saved().find("\"src_app\": \"" + c.chosen + "\""), std::string::npos);
    }
    render();
    EXPECT_EQ(rgb(312, 477), theme_color(0, kThemeAccent));  // the application button is the selected one
}

}  // namespace
