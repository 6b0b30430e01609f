// Live capture against a private PulseAudio server: the default output's monitor (following
// default-sink changes), the default source, one process tree's sink inputs, the list of
// sounding applications, and what happens without a server.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_ring.h"
#include "platform/platform.h"
#include "support/pipewire_daemon.h"
#include "support/pulse_daemon.h"
#include "support/test_support.h"
#include "support/test_tone.h"
#include "support/test_wav.h"

namespace {

constexpr double kToneAmplitude = 0.5;

// Every capture test runs against PulseAudio and against PipeWire's pulse server.
class PulseCapture : public ::testing::TestWithParam<SoundServerKind> {
protected:
    void SetUp() override {
        pulse = sound_server_start(GetParam());
        ASSERT_TRUE(pulse->started()) << pulse->error();
        audio_register_builtin();
    }
    void TearDown() override {
        audio_close_all();
        audio_relaxed = false;
    }
    // A 48 kHz stereo 16-bit tone of `seconds`, written into the daemon's folder.
    std::string tone_file(double freq, double seconds = 30, uint32_t rate = 48000, uint16_t channels = 2) {
        std::string path = pulse->folder() + "/tone" + std::to_string((int)freq) + ".wav";
        wav_write(path, rate, channels, 16, wav_signal(rate, {{seconds, freq, kToneAmplitude}}));
        return path;
    }
    std::unique_ptr<SoundServer> pulse;
};

std::string server_name(const ::testing::TestParamInfo<SoundServerKind>& info) { return sound_server_name(info.param); }
INSTANTIATE_TEST_SUITE_P(Servers, PulseCapture,
                         ::testing::Values(SoundServerKind::kPulseAudio, SoundServerKind::kPipeWire), server_name);

TEST_P(PulseCapture, OutputKeepsTheToneAndFollowsTheDefaultSink) {
    ASSERT_TRUE(audio_open("wasapi", nullptr));
    std::vector<int16_t> quiet(kAudioMaxRead);
    for (int i = 0; i < 30; ++i) {
        audio_read(quiet.data(), kAudioMaxRead);
        plat_sleep_ms(10);
    }
    float level_before = audio_level_db.load();
    int first = pulse->start_player("paplay -d testsink '" + tone_file(1000) + "'");
    ASSERT_GT(first, 0);
    std::vector<int16_t> got = capture_tone(1000, 0.3);
    ASSERT_FALSE(got.empty()) << "the tone never arrived";
    EXPECT_EQ(peak_frequency(got), 1000);
    EXPECT_NEAR(tone_amplitude(got, 1000), kToneAmplitude, 0.08);
    EXPECT_LT(level_before, -60.0f);
    EXPECT_GT(audio_level_db.load(), -12.0f);  // a 0.5 sine is -9 dBFS

    // A new default sink: the source moves over to its monitor. (The server would move the
    // running player along with the default, so it stops first and a new one keeps testsink.)
    pulse->stop_player(first);
    ASSERT_EQ(pulse->pactl("load-module module-null-sink sink_name=othersink rate=44100 channels=1"), 0);
    ASSERT_EQ(pulse->pactl("set-default-sink othersink"), 0);
    ASSERT_GT(pulse->start_player("paplay -d othersink '" + tone_file(700, 30, 44100, 1) + "'"), 0);
    ASSERT_GT(pulse->start_player("paplay -d testsink '" + tone_file(1000) + "'"), 0);
    got = capture_tone(700, 0.3);
    ASSERT_FALSE(got.empty()) << "the new default sink was not followed";
    EXPECT_EQ(peak_frequency(got), 700);
    EXPECT_LT(tone_amplitude(got, 1000), 0.02);  // the old sink is no longer recorded
}

TEST_P(PulseCapture, MicRecordsTheDefaultSource) {
    ASSERT_EQ(pulse->pactl("load-module module-null-sink sink_name=micsink rate=44100 channels=1"), 0);
    ASSERT_EQ(pulse->pactl("load-module module-remap-source master=micsink.monitor source_name=fakemic"), 0);
    ASSERT_EQ(pulse->pactl("set-default-source fakemic"), 0);
    ASSERT_GT(pulse->start_player("paplay -d testsink '" + tone_file(1000) + "'"), 0);  // not the mic
    ASSERT_GT(pulse->start_player("paplay -d micsink '" + tone_file(440, 30, 44100, 1) + "'"), 0);
    ASSERT_TRUE(audio_open("wasapi-mic", nullptr));
    std::vector<int16_t> got = capture_tone(440, 0.3);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(peak_frequency(got), 440);
    EXPECT_LT(tone_amplitude(got, 1000), 0.02);
}

// Reads `count` samples from the front (waiting for them as they arrive).
std::vector<int16_t> capture_samples(size_t count, double limit_s = 30.0) {
    std::vector<int16_t> got, out(kAudioMaxRead);
    double deadline = plat_now_seconds() + limit_s;
    while (got.size() < count && plat_now_seconds() < deadline) {
        uint32_t want = count - got.size() < kAudioMaxRead ? (uint32_t)(count - got.size()) : kAudioMaxRead;
        uint32_t n = audio_read(out.data(), want);
        if (n == 0) plat_sleep_ms(10);
        got.insert(got.end(), out.begin(), out.begin() + n);
    }
    return got;
}

// The quarter seconds of `got` holding `freq`; every quarter is expected free of `leak`. Those
// without the tone go into *missing with the tone's amplitude and how many of their samples are
// zero, so that a failure tells silence put in the sound's place from sound that came weak.
int quarters_holding(const std::vector<int16_t>& got, double freq, double leak, std::string* missing = nullptr) {
    int with_tone = 0;
    for (size_t at = 0; at + kAudioRate / 4 <= got.size(); at += kAudioRate / 4) {
        std::vector<int16_t> quarter(got.begin() + at, got.begin() + at + kAudioRate / 4);
        double amplitude = tone_amplitude(quarter, freq);
        with_tone += amplitude >= 0.3;
        if (amplitude < 0.3 && missing)
            *missing += " [at " + std::to_string(at) + ": amplitude " + std::to_string(amplitude) + ", " +
                        std::to_string(std::count(quarter.begin(), quarter.end(), 0)) + " zero samples]";
        EXPECT_LT(tone_amplitude(quarter, leak), 0.02) << leak << " Hz leaked in at " << at;
    }
    return with_tone;
}

TEST_P(PulseCapture, AppRecordsOnlyItsProcessTree) {
    // The target is a shell that plays 2 s pieces one after the other through child processes:
    // each new sink input of its tree must be recorded from its start; the other player never.
    std::string a = tone_file(600, 2), b = tone_file(1500);
    int shell = pulse->start_player("sh -c 'while :; do paplay -d testsink \"" + a + "\"; done'");
    ASSERT_GT(shell, 0);
    int other = pulse->start_player("paplay -d testsink '" + b + "'");
    ASSERT_GT(other, 0);
    ASSERT_TRUE(pulse->wait_sink_inputs(2));
    ASSERT_TRUE(audio_open("wasapi-app", std::to_string(shell).c_str()));
    ASSERT_FALSE(capture_tone(600, 0.3).empty()) << "the target was never heard";
    // Six seconds span three children: the tone fills all but the short gaps between them.
    std::vector<int16_t> got = capture_samples(6 * kAudioRate);
    ASSERT_EQ(got.size(), 6u * kAudioRate);
    int quarters = 6 * 4, with_tone = quarters_holding(got, 600, 1500);
    EXPECT_GE(with_tone, quarters * 3 / 4) << with_tone << " of " << quarters << " quarter seconds hold the tone";
    // The other player by its own pid: only its tone.
    audio_close_all();
    ASSERT_TRUE(audio_open("wasapi-app", std::to_string(other).c_str()));
    got = capture_tone(1500, 0.3);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(peak_frequency(got), 1500);
    EXPECT_LT(tone_amplitude(got, 600), 0.02);
}

// A player of `freq` that the server knows by the application name `name`; its pid.
int play_as(SoundServer* server, const std::string& wav, const char* name) {
    return server->start_player("paplay -d testsink '" + wav + "'",
                                std::string("PULSE_PROP='application.process.binary=") + name + "'");
}

// Named by application, the source records the system sound while that application is silent,
// only the application while it plays, and the system sound again once it stopped.
TEST_P(PulseCapture, AppByNameStandsInWithSystemSoundWhileSilent) {
    ASSERT_GT(play_as(pulse.get(), tone_file(1500), "tone-b"), 0);
    ASSERT_TRUE(pulse->wait_sink_inputs(1));
    ASSERT_TRUE(audio_open("wasapi-app", "name:tone-a"));
    std::vector<int16_t> got = capture_tone(1500, 0.3);
    ASSERT_FALSE(got.empty()) << "no system sound while the application is silent";
    EXPECT_EQ(peak_frequency(got), 1500);
    EXPECT_EQ(audio_app_standing_in.load(), 1) << "the screen must say that system sound stands in";

    int chosen = play_as(pulse.get(), tone_file(600), "tone-a");
    ASSERT_GT(chosen, 0);
    ASSERT_FALSE(capture_tone(600, 0.3).empty()) << "the application was never heard";
    std::string missing;
    EXPECT_EQ(quarters_holding(capture_samples(2 * kAudioRate), 600, 1500, &missing), 8) << missing;
    EXPECT_EQ(audio_app_standing_in.load(), 0);

    pulse->stop_player(chosen);
    got = capture_tone(1500, 0.3);
    ASSERT_FALSE(got.empty()) << "no system sound after the application stopped";
    EXPECT_LT(tone_amplitude(got, 600), 0.02);
    EXPECT_EQ(audio_app_standing_in.load(), 1);
    audio_close_all();
    EXPECT_EQ(audio_app_standing_in.load(), 0);
}

// Every process of the name is followed: a player restarted with a new pid is recorded again,
// and the other application never once the chosen one plays.
TEST_P(PulseCapture, AppByNameFollowsARestartedPlayer) {
    int first = play_as(pulse.get(), tone_file(600), "tone-a");
    ASSERT_GT(first, 0);
    ASSERT_GT(play_as(pulse.get(), tone_file(1500), "tone-b"), 0);
    ASSERT_TRUE(pulse->wait_sink_inputs(2));
    ASSERT_TRUE(audio_open("wasapi-app", "name:tone-a"));
    ASSERT_FALSE(capture_tone(600, 0.3).empty()) << "the application was never heard";
    std::string missing;
    EXPECT_EQ(quarters_holding(capture_samples(2 * kAudioRate), 600, 1500, &missing), 8) << missing;

    pulse->stop_player(first);
    int second = play_as(pulse.get(), tone_file(900), "tone-a");
    ASSERT_GT(second, 0);
    ASSERT_NE(second, first);
    ASSERT_FALSE(capture_tone(900, 0.3).empty()) << "the restarted player was never heard";
    missing.clear();
    EXPECT_EQ(quarters_holding(capture_samples(2 * kAudioRate), 900, 1500, &missing), 8) << missing;
}

// Reads and drops what the front delivers for `seconds`.
void discard_for(double seconds) {
    std::vector<int16_t> out(kAudioMaxRead);
    for (double end = plat_now_seconds() + seconds; plat_now_seconds() < end;) {
        audio_read(out.data(), kAudioMaxRead);
        plat_sleep_ms(10);
    }
}

// A recording stream the server kills (its device gone while the server passed through a
// fallback sink, or killed by hand) must be opened again, whether or not an event follows.
TEST_P(PulseCapture, KilledStreamsAreReopened) {
    int player = pulse->start_player("paplay -d testsink '" + tone_file(1000) + "'");
    ASSERT_GT(player, 0);
    ASSERT_TRUE(pulse->wait_sink_inputs(1));
    struct Case {
        const char* backend;
        std::string app;
    } cases[] = {{"wasapi", ""}, {"wasapi-app", std::to_string(player)}};
    for (const Case& c : cases) {
        ASSERT_TRUE(audio_open(c.backend, c.app.empty() ? nullptr : c.app.c_str())) << c.backend;
        ASSERT_FALSE(capture_tone(1000, 0.3).empty()) << c.backend;
        int killed = pulse->kill_recordings();
        ASSERT_GT(killed, 0) << c.backend;
        discard_for(1.0);  // what the old streams delivered
        std::vector<int16_t> got = capture_tone(1000, 0.3, 10);
        EXPECT_FALSE(got.empty()) << c.backend << ": nothing recorded after the streams were killed";
        audio_close_all();
    }
}

TEST_P(PulseCapture, SoundingApplications) {
    std::string tone = tone_file(500);
    struct Player {
        std::string props;  // PULSE_PROP of the player
        bool listed;
    } players[] = {
        {"application.process.binary=tone-a", true},
        {"application.process.binary=tone-b", true},
        {"application.process.binary=tone-a", false},  // the same name again
        {"application.process.binary=zero application.process.id=0", false},
        {"application.process.binary=self application.process.id=" + std::to_string(plat_pid()), false},
    };
    std::set<int> pids;
    int started = 0;
    for (const Player& p : players) {
        int pid = pulse->start_player("paplay -d testsink '" + tone + "'", "PULSE_PROP='" + p.props + "'");
        ASSERT_GT(pid, 0);
        if (p.listed) pids.insert(pid);
        ASSERT_TRUE(pulse->wait_sink_inputs(++started));  // one at a time keeps the order
    }
    SoundingApp apps[kAudioMaxApps];
    int n = audio_list_sounding_apps(apps, kAudioMaxApps);
    std::set<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.insert(apps[i].name);
        EXPECT_EQ(pids.count((int)apps[i].pid), 1u) << apps[i].name;
    }
    EXPECT_EQ(n, 2);
    EXPECT_EQ(names, (std::set<std::string>{"tone-a", "tone-b"}));
    EXPECT_EQ(audio_list_sounding_apps(apps, 1), 1);
}

// The "wasapi" backend opened directly, without a slot or pump.
void* open_output(const AudioBackend** backend) {
    audio_register_builtin();
    *backend = audio_find_backend("wasapi");
    AudioOpenOptions options = {0, nullptr, 16000, 1, 20};
    void* h = nullptr;
    EngineError err = {};
    EXPECT_EQ((*backend)->open(&h, &options, &err), kOk) << err.message;
    return h;
}

// The backend's lanes outside the front, read as its pump reads them; what one call handed over
// is taken lane after lane (the tests below record one stream at a time).
struct DirectLanes {
    AudioLanes lanes = {};
    DirectLanes() { EXPECT_TRUE(audio_lanes_init(&lanes, kAudioLanes)); }
    ~DirectLanes() { audio_lanes_free(&lanes); }
    int read(const AudioBackend* b, void* h, uint32_t limit_ms, EngineError* err, std::vector<int16_t>* got = nullptr) {
        int rc = b->read_lanes(h, &lanes, limit_ms, err);
        int16_t part[kAudioMaxRead];
        for (int i = 0; i < lanes.count; ++i)
            for (uint32_t n; (n = audio_ring_read(&lanes.rings[i], part, kAudioMaxRead)) > 0;)
                if (got) got->insert(got->end(), part, part + n);
        return rc;
    }
};

// A read that did not fail: samples came, or none by the limit (the front then owes silence).
bool read_ok(int rc) { return rc == kOk || rc == kErrNothingNew; }

TEST_P(PulseCapture, ReadsEndAtTheirTimeLimit) {
    // A suspended sink's monitor delivers nothing (PipeWire's, silence): each read still ends at
    // its limit, having handed over silence or nothing, which it says (the front then hands out a
    // chunk of zeros).
    const AudioBackend* b = nullptr;
    void* h = open_output(&b);
    ASSERT_NE(h, nullptr);
    EngineError err = {};
    DirectLanes direct;
    ASSERT_PRED1(read_ok, direct.read(b, h, 100, &err)) << err.message;
    ASSERT_EQ(pulse->pactl("suspend-sink testsink 1"), 0);
    plat_sleep_ms(300);
    direct.read(b, h, 100, &err);  // what arrived before the suspension
    for (int i = 0; i < 3; ++i) {
        std::vector<int16_t> got;
        double t0 = plat_now_seconds();
        ASSERT_PRED1(read_ok, direct.read(b, h, 100, &err, &got)) << err.message;
        EXPECT_LT(plat_now_seconds() - t0, 2.0);  // the 100 ms limit, with room for a loaded machine
        EXPECT_EQ(std::count(got.begin(), got.end(), 0), (long)got.size()) << "nothing but silence";
    }
    b->close(&h);
}

// While only the meter reads, the server is asked for 100 ms pieces instead of 40 ms ones: the
// reader, woken once per piece, then wakes 10 times a second instead of 25; and back. The server
// sends a piece in several packets, on a loaded machine milliseconds apart: a read that ends
// before its time limit has collected most of a piece, not the first packet alone.
TEST_P(PulseCapture, RelaxedPaceWakesTheReaderLessOften) {
    ASSERT_GT(pulse->start_player("paplay -d testsink '" + tone_file(1000) + "'"), 0);
    const AudioBackend* b = nullptr;
    void* h = open_output(&b);
    ASSERT_NE(h, nullptr);
    DirectLanes direct;
    constexpr uint32_t kLimitMs = 250;
    auto waits_in_a_second = [&](uint32_t piece_ms) {
        EngineError err = {};
        std::vector<int16_t> got;  // into the new pace: as far as the reads of 25 chunks took it
        for (double end = plat_now_seconds() + 10; got.size() < 25 * kAudioChunk && plat_now_seconds() < end;)
            direct.read(b, h, kLimitMs, &err, &got);
        size_t most_of_a_piece = kAudioRate * piece_ms / 1000 * 3 / 4;
        int waits = 0;
        for (double end = plat_now_seconds() + 1.0; plat_now_seconds() < end; ++waits) {
            std::vector<int16_t> part;
            double t0 = plat_now_seconds();
            EXPECT_EQ(direct.read(b, h, kLimitMs, &err, &part), kOk) << err.message;
            if (plat_now_seconds() - t0 < kLimitMs / 1000.0) {
                EXPECT_GE(part.size(), most_of_a_piece)
                    << "a read that ended before its limit handed over less than most of a " << piece_ms << " ms piece";
            }
        }
        return waits;
    };
    int normal = waits_in_a_second(40);
    audio_relaxed = true;
    int relaxed = waits_in_a_second(100);
    audio_relaxed = false;
    int back = waits_in_a_second(40);
    b->close(&h);
    // 25, 10 and 25 when the server keeps the pace; the bounds leave room for a loaded machine.
    EXPECT_GE(normal, 17);
    EXPECT_LE(relaxed, 15);
    EXPECT_GE(back, 17);
}

TEST(PulseFailure, NoServerFailsCleanly) {
    TempDir dir;
    ScopedEnv server("PULSE_SERVER", ("unix:" + dir.file("no-such-socket")).c_str());
    const AudioBackend* b = nullptr;
    void* h = open_output(&b);
    ASSERT_NE(h, nullptr);
    EngineError err = {};
    std::vector<int16_t> out(320);
    DirectLanes direct;
    for (int i = 0; i < 2; ++i) {
        err = {};
        double t0 = plat_now_seconds();
        EXPECT_EQ(direct.read(b, h, 100, &err), kErrUnavailable);
        // It fails at its time limit, so the retrying pump does not spin.
        EXPECT_GE(plat_now_seconds() - t0, 0.095);
        EXPECT_EQ(err.code, kErrUnavailable);
        EXPECT_NE(std::string(err.message).find("no sound server"), std::string::npos) << err.message;
    }
    b->close(&h);
    EXPECT_EQ(h, nullptr);
    SoundingApp apps[4];
    EXPECT_EQ(audio_list_sounding_apps(apps, 4), 0);

    // Through the front the slot stays active and yields nothing.
    ASSERT_TRUE(audio_open("wasapi", nullptr));
    plat_sleep_ms(50);
    EXPECT_EQ(audio_read(out.data(), 320), 0u);
    EXPECT_EQ(audio_active_count(), 1);
    audio_close_all();
}

// Reads the backend directly until the last 8000 samples hold `freq` at `min_amp` or more.
bool backend_hears(const AudioBackend* b, void* h, double freq, double min_amp, double limit_s) {
    std::vector<int16_t> window;
    DirectLanes direct;
    double deadline = plat_now_seconds() + limit_s;
    while (plat_now_seconds() < deadline) {
        EngineError err = {};
        if (direct.read(b, h, 100, &err, &window) != kOk) continue;
        if (window.size() > 8000) window.erase(window.begin(), window.end() - 8000);
        if (window.size() == 8000 && tone_amplitude(window, freq) >= min_amp) return true;
    }
    return false;
}

// A server that goes away, comes later or comes back, on either kind of server.
class ServerLife : public ::testing::TestWithParam<SoundServerKind> {
protected:
    void SetUp() override { audio_register_builtin(); }
    void TearDown() override {
        audio_close_all();
        audio_relaxed = false;
    }
    // Starts a 1 kHz tone on testsink.
    void play_tone(SoundServer* server) {
        std::string tone = server->folder() + "/tone.wav";
        wav_write(tone, 48000, 2, 16, wav_signal(48000, {{30, 1000, kToneAmplitude}}));
        ASSERT_GT(server->start_player("paplay -d testsink '" + tone + "'"), 0);
    }
};
INSTANTIATE_TEST_SUITE_P(Servers, ServerLife,
                         ::testing::Values(SoundServerKind::kPulseAudio, SoundServerKind::kPipeWire), server_name);

TEST_P(ServerLife, GoneWhileCapturing) {
    std::unique_ptr<SoundServer> pulse = sound_server_start(GetParam());
    ASSERT_TRUE(pulse->started()) << pulse->error();
    const AudioBackend* b = nullptr;
    void* h = open_output(&b);
    ASSERT_NE(h, nullptr);
    EngineError err = {};
    DirectLanes direct;
    ASSERT_PRED1(read_ok, direct.read(b, h, 100, &err)) << err.message;
    pulse.reset();  // the server stops
    int rc = kOk;
    for (int i = 0; i < 50 && read_ok(rc); ++i) {
        err = {};
        rc = direct.read(b, h, 100, &err);
    }
    EXPECT_EQ(rc, kErrUnavailable);
    EXPECT_NE(std::string(err.message).find("wasapi pump failed"), std::string::npos) << err.message;
    err = {};
    EXPECT_EQ(direct.read(b, h, 100, &err), kErrUnavailable);  // no server to come back to yet
    b->close(&h);
    EXPECT_EQ(h, nullptr);
}

// Started at login before the sound server: the source waits for it and then captures.
TEST_P(ServerLife, StartedLater) {
    TempDir dir;
    std::optional<ScopedEnv> nowhere(std::in_place, "PULSE_SERVER", ("unix:" + dir.file("no-such-socket")).c_str());
    const AudioBackend* b = nullptr;
    void* h = open_output(&b);
    ASSERT_NE(h, nullptr);
    EngineError err = {};
    EXPECT_EQ(DirectLanes().read(b, h, 100, &err), kErrUnavailable);
    nowhere.reset();
    std::unique_ptr<SoundServer> pulse = sound_server_start(GetParam());
    ASSERT_TRUE(pulse->started()) << pulse->error();
    play_tone(pulse.get());
    EXPECT_TRUE(backend_hears(b, h, 1000, 0.3, 20)) << "the server that came up later was never used";
    b->close(&h);
}

// A restart (on PipeWire through its fallback sink while WirePlumber comes up): capture resumes.
TEST_P(ServerLife, LostAndBack) {
    std::unique_ptr<SoundServer> pulse = sound_server_start(GetParam());
    ASSERT_TRUE(pulse->started()) << pulse->error();
    ASSERT_TRUE(audio_open("wasapi", nullptr));
    play_tone(pulse.get());
    ASSERT_FALSE(capture_tone(1000, 0.3).empty()) << "never heard before the restart";
    ASSERT_TRUE(pulse->restart()) << pulse->error();
    discard_for(0.5);
    play_tone(pulse.get());
    EXPECT_FALSE(capture_tone(1000, 0.3, 20).empty()) << "capture did not resume after the restart";
}

// A 30 s 48 kHz stereo tone of `freq`, written into the stack's folder as `name`.wav; its path.
std::string stack_tone(const PipeWireDaemon& pipewire, const char* name, double freq) {
    std::string path = pipewire.folder() + "/" + name + ".wav";
    wav_write(path, 48000, 2, 16, wav_signal(48000, {{30, freq, kToneAmplitude}}));
    return path;
}

// A native PipeWire player carries its pid only on its client record: it is still found by its
// process tree, recorded alone, and listed among the sounding applications.
TEST(PipeWireCapture, NativePlayerFoundThroughItsClient) {
    PipeWireDaemon pipewire;
    ASSERT_TRUE(pipewire.started()) << pipewire.error();
    audio_register_builtin();
    std::string native = stack_tone(pipewire, "native", 600), other = stack_tone(pipewire, "other", 1500);
    int player = pipewire.start_player("pw-play --target testsink '" + native + "'");
    ASSERT_GT(player, 0);
    ASSERT_GT(pipewire.start_player("paplay -d testsink '" + other + "'"), 0);
    ASSERT_TRUE(pipewire.wait_sink_inputs(2));

    SoundingApp apps[kAudioMaxApps];
    int n = audio_list_sounding_apps(apps, kAudioMaxApps);
    bool listed = false;
    for (int i = 0; i < n; ++i) listed |= apps[i].pid == (uint32_t)player;
    EXPECT_TRUE(listed) << n << " listed";

    ASSERT_TRUE(audio_open("wasapi-app", std::to_string(player).c_str()));
    std::vector<int16_t> got = capture_tone(600, 0.3);
    ASSERT_FALSE(got.empty()) << "the native player was never heard";
    EXPECT_EQ(peak_frequency(got), 600);
    EXPECT_LT(tone_amplitude(got, 1500), 0.02);
    audio_close_all();
}

// The pid of a PipeWire stack's pulse server: the process of that name running with the stack's
// runtime folder (other stacks on the machine have folders of their own); 0 when there is none.
int pulse_server_pid(const PipeWireDaemon& pipewire) {
    std::string runtime = "XDG_RUNTIME_DIR=" + pipewire.folder() + "/runtime";
    int found = 0;
    DIR* proc = opendir("/proc");
    for (dirent* e; proc && !found && (e = readdir(proc));) {
        int pid = atoi(e->d_name);
        if (pid <= 0 || read_file("/proc/" + std::to_string(pid) + "/comm") != "pipewire-pulse\n") continue;
        std::string env = read_file("/proc/" + std::to_string(pid) + "/environ");
        if (std::string('\0' + env).find('\0' + runtime + '\0') != std::string::npos) found = pid;
    }
    if (proc) closedir(proc);
    return found;
}

// Whether process `pid` still runs (a zombie does not).
bool process_runs(int pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t end = stat.rfind(") ");
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z' && stat[end + 2] != 'X';
}

// A server on a loaded machine may hold the streams back for a good part of a second and then
// deliver what it held: no silence is put into the middle of the sound meanwhile. (PipeWire's
// pulse server stops for 0.6 s while a named application plays.)
TEST(PipeWireCapture, StreamsHeldBackGetNoSilenceInTheMiddle) {
    PipeWireDaemon pipewire;
    ASSERT_TRUE(pipewire.started()) << pipewire.error();
    audio_register_builtin();
    std::string chosen = stack_tone(pipewire, "chosen", 600), other = stack_tone(pipewire, "other", 1500);
    ASSERT_GT(play_as(&pipewire, chosen, "tone-a"), 0);
    ASSERT_GT(play_as(&pipewire, other, "tone-b"), 0);
    ASSERT_TRUE(pipewire.wait_sink_inputs(2));
    ASSERT_TRUE(audio_open("wasapi-app", "name:tone-a"));
    ASSERT_FALSE(capture_tone(600, 0.3).empty()) << "the application was never heard";
    int server = pulse_server_pid(pipewire);
    ASSERT_GT(server, 0);
    std::jthread stall([server] {
        plat_sleep_ms(500);
        kill(server, SIGSTOP);
        plat_sleep_ms(600);
        kill(server, SIGCONT);
    });
    std::vector<int16_t> got = capture_samples(3 * kAudioRate);
    stall.join();
    // Now and then (once in some twenty runs under ThreadSanitizer) the stopped server does not
    // come back; what the source then hands out says nothing about held-back sound.
    if (!process_runs(server)) GTEST_SKIP() << "the stopped sound server did not come back";
    // Zero samples in a row: a sine has none longer than one or two, the server itself leaves
    // one of its periods (about 21 ms) empty when it goes on, silence owed by reads that found
    // nothing comes in chunks, at least four of them for a stop this long.
    size_t run = 0, longest = 0;
    for (int16_t v : got) longest = std::max(longest, run = v == 0 ? run + 1 : 0);
    EXPECT_LT(longest, 3 * kAudioChunk) << "silence came in the middle of the sound";
    std::string missing;
    EXPECT_EQ(quarters_holding(got, 600, 1500, &missing), 12) << missing;
    audio_close_all();
}

TEST(PulseFailure, AppTextIsChecked) {
    audio_register_builtin();
    const AudioBackend* b = audio_find_backend("wasapi-app");
    struct Case {
        const char* app;
        const char* message;
    } cases[] = {
        {nullptr, "按应用取声缺少 pid"},
        {"0", "pid 无效"},
        {"", "pid 无效"},
        {"abc", "pid 无效"},
        {"-5", "pid 无效"},
        {"12x", "pid 无效"},
        {"99999999999", "pid 无效"},
        {"name:", "应用名为空"},
    };
    for (const Case& c : cases) {
        AudioOpenOptions options = {c.app ? 1 : 0, c.app, 16000, 1, 20};
        void* h = nullptr;
        EngineError err = {};
        EXPECT_EQ(b->open(&h, &options, &err), kErrArgs) << (c.app ? c.app : "(null)");
        EXPECT_EQ(err.code, kErrArgs);
        EXPECT_STREQ(err.message, c.message);
        EXPECT_EQ(h, nullptr);
    }
}

}  // namespace
