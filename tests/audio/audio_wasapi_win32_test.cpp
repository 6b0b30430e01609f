// The Core Audio sources. Wine 8 records the default input (over its PulseAudio driver) but
// refuses loopback and process loopback: there the microphone is heard (a tone played by
// tools/wine_tone.sh) and the refusals show how a failed start is reported; capturing what plays
// is tested on Windows itself.
#include <windows.h>

#include <mmsystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "platform/platform.h"
#include "support/test_tone.h"
#include "support/test_wav.h"

namespace {

constexpr uint32_t kLimitMs = 100;
constexpr double kLateS = 0.15;        // what a busy machine may add to a read's time limit
constexpr int16_t kUnwritten = 32767;  // full scale: the half-scale tone never reaches it

bool under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Why what plays cannot be captured here, or null when it can.
const char* no_playback_reason() {
    if (under_wine()) return "Wine 8 refuses loopback (AUDCLNT_E_WRONG_ENDPOINT_TYPE) and process loopback";
    if (waveOutGetNumDevs() == 0) return "this machine has no audio output";
    return nullptr;
}

// The tone tools/wine_tone.sh plays into the default input, or 0 when none does.
double input_tone_hz() {
    const char* hz = getenv("TQ_WINE_TONE_HZ");
    return hz ? atof(hz) : 0.0;
}

// A sine tone this process plays in a loop until it goes out of scope.
class LoopedTone {
public:
    explicit LoopedTone(double hz) : wav_(wav_bytes(48000, 2, 16, wav_signal(48000, {{1.0, hz, 0.5}}))) {
        PlaySoundA(wav_.data(), nullptr, SND_MEMORY | SND_ASYNC | SND_LOOP | SND_NODEFAULT);
    }
    ~LoopedTone() { PlaySoundA(nullptr, nullptr, 0); }

private:
    std::string wav_;
};

// A source opened straight through its backend, closed also when an assertion ends the test, so
// that no capture runs on into the tests after it.
struct BackendSource {
    const AudioBackend* backend;
    void* handle;
    ~BackendSource() { backend->close(&handle); }
};

double rms(const int16_t* s, uint32_t n) {
    double sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += (s[i] / 32768.0) * (s[i] / 32768.0);
    return std::sqrt(sum / n);
}

TEST(WasapiMic, HearsTheToneOfTheDefaultInput) {
    double hz = input_tone_hz();
    if (hz <= 0) GTEST_SKIP() << "no tone plays into the default input: run this through tools/wine_tone.sh";
    audio_register_builtin();
    ASSERT_TRUE(audio_open("wasapi-mic", nullptr));
    std::vector<int16_t> got = capture_tone(hz, 0.3, 15);
    float level = audio_level_db;
    audio_close_all();
    ASSERT_FALSE(got.empty()) << "the " << hz << " Hz tone was never heard";
    EXPECT_EQ(peak_frequency(got), hz);
    EXPECT_LT(tone_amplitude(got, hz * 2.5), 0.02);  // a clean tone, not noise
    EXPECT_GT(level, -15.0f);
}

TEST(WasapiMic, EachReadHandsOutTheCountWithinItsLimit) {
    if (input_tone_hz() <= 0) GTEST_SKIP() << "no default input plays: run this through tools/wine_tone.sh";
    audio_register_builtin();
    const AudioBackend* mic = audio_find_backend("wasapi-mic");
    ASSERT_NE(mic, nullptr);
    AudioOpenOptions options = {0, nullptr, kAudioRate, 1, 20};
    BackendSource source = {mic, nullptr};
    void*& h = source.handle;
    EngineError err = {};
    ASSERT_EQ(mic->open(&h, &options, &err), kOk);
    ASSERT_EQ(mic->start(h, &err), kOk);
    int16_t buf[kAudioChunk];
    EXPECT_EQ(mic->read(h, nullptr, kAudioChunk, kLimitMs, &err), kErrArgs);
    EXPECT_EQ(mic->read(h, buf, 0, kLimitMs, &err), kErrArgs);
    EXPECT_EQ(mic->read(nullptr, buf, kAudioChunk, kLimitMs, &err), kErrArgs);

    // Every sample of the count is written within the limit (the first read also opens the
    // device, so it is not timed); once the tone has come, at its own pace of 16000 a second.
    auto timed_read = [&](uint32_t limit_ms) {
        std::fill(std::begin(buf), std::end(buf), kUnwritten);
        double before = plat_now_seconds();
        EXPECT_EQ(mic->read(h, buf, kAudioChunk, limit_ms, &err), kOk) << err.message;
        EXPECT_LT(plat_now_seconds() - before, limit_ms / 1000.0 + kLateS);
        EXPECT_EQ(std::count(std::begin(buf), std::end(buf), kUnwritten), 0) << "a read left samples unwritten";
        return !::testing::Test::HasFailure();
    };
    ASSERT_EQ(mic->read(h, buf, kAudioChunk, kLimitMs, &err), kOk) << err.message;
    double sound_from = 0, deadline = plat_now_seconds() + 15;
    uint32_t since_sound = 0;
    while (plat_now_seconds() < deadline && timed_read(kLimitMs)) {
        if (sound_from == 0 && rms(buf, kAudioChunk) > 0.1)
            sound_from = plat_now_seconds();
        else if (sound_from > 0)
            since_sound += kAudioChunk;
        if (sound_from > 0 && plat_now_seconds() - sound_from >= 3.0) break;
    }
    double rate = since_sound / (plat_now_seconds() - sound_from);
    // No time left: what has come, then zeros, at once; these 20 reads ask for 400 ms of sound.
    double before = plat_now_seconds();
    for (int i = 0; i < 20; ++i)
        if (!timed_read(0)) break;
    EXPECT_LT(plat_now_seconds() - before, 0.2);
    // Stopped, nothing comes: once what was captured is handed out, each read waits out its
    // limit and hands out zeros.
    mic->stop(h);
    for (int i = 0; i < 20 && timed_read(kLimitMs) && rms(buf, kAudioChunk) > 0; ++i) {
    }
    for (int i = 0; i < 3; ++i) {
        before = plat_now_seconds();
        ASSERT_TRUE(timed_read(kLimitMs));
        EXPECT_GE(plat_now_seconds() - before, kLimitMs / 1000.0 - 0.001);
        EXPECT_EQ(rms(buf, kAudioChunk), 0.0);
    }
    mic->close(&h);
    EXPECT_EQ(h, nullptr);
    ASSERT_GT(sound_from, 0) << "the tone never came";
    EXPECT_NEAR(rate, kAudioRate, kAudioRate * 0.1);
}

// On Windows: the system sound, this process's tree, and a named application that does not play
// (the system sound stands in for it) all hear the tone this process plays.
TEST(WasapiPlayback, HearsWhatThisProcessPlays) {
    if (const char* why = no_playback_reason()) GTEST_SKIP() << why;
    std::string self = std::to_string(GetCurrentProcessId());
    struct Case {
        const char* backend;
        const char* app;
    } cases[] = {
        {"wasapi", nullptr},
        {"wasapi-app", self.c_str()},
        {"wasapi-app", "name:no-such-player.exe"},
    };
    LoopedTone tone(440);
    audio_register_builtin();
    for (const Case& c : cases) {
        ASSERT_TRUE(audio_open(c.backend, c.app)) << c.backend;
        std::vector<int16_t> got = capture_tone(440, 0.1, 10);
        audio_close_all();
        ASSERT_FALSE(got.empty()) << c.backend << " " << (c.app ? c.app : "") << " never heard the tone";
        EXPECT_EQ(peak_frequency(got), 440) << c.backend;
    }
}

// Under Wine: a source whose start is refused says why once, then fails every read at once.
// Loopback is refused as a wrong endpoint type, or as no device without a sound server.
TEST(WasapiPlayback, RefusedStartIsReportedAndStays) {
    if (!under_wine()) GTEST_SKIP() << "loopback starts here; Wine refuses it";
    std::string self = std::to_string(GetCurrentProcessId());
    struct Case {
        const char* backend;
        const char* app;
    } cases[] = {
        {"wasapi", nullptr},
        // Not playing: the output's loopback stands in, and is refused the same way.
        {"wasapi-app", "name:no-such-player.exe"},
        {"wasapi-app", self.c_str()},  // the activation answers without a client: E_FAIL
    };
    std::string expected[] = {"", "", "wasapi init failed hr=0x80004005"};
    audio_register_builtin();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const AudioBackend* b = audio_find_backend(c.backend);
        ASSERT_NE(b, nullptr);
        AudioOpenOptions options = {c.app ? 1 : 0, c.app, kAudioRate, 1, 20};
        void* h = nullptr;
        EngineError err = {};
        ASSERT_EQ(b->open(&h, &options, &err), kOk) << c.backend;
        int16_t buf[kAudioChunk];
        EXPECT_EQ(b->read(h, buf, kAudioChunk, kLimitMs, &err), kErrUnavailable) << c.backend;
        EXPECT_EQ(err.code, kErrUnavailable);
        if (i == 0) {
            EXPECT_EQ(strncmp(err.message, "wasapi init failed hr=0x8", 25), 0) << err.message;
            EXPECT_EQ(strlen(err.message), 32u) << err.message;
            expected[1] = err.message;
        } else {
            EXPECT_EQ(err.message, expected[i]) << c.app;
        }
        EngineError again = {};
        double before = plat_now_seconds();
        EXPECT_EQ(b->read(h, buf, kAudioChunk, kLimitMs, &again), kErrUnavailable);
        EXPECT_LT(plat_now_seconds() - before, 0.01) << "a failed source tried again";
        EXPECT_EQ(again.code, 0);
        b->close(&h);
        EXPECT_EQ(h, nullptr);
    }
}

TEST(WasapiApp, OpenReadsTheApplicationText) {
    audio_register_builtin();
    const AudioBackend* b = audio_find_backend("wasapi-app");
    ASSERT_NE(b, nullptr);
    struct Case {
        const char* app;
        int rc;
        const char* message;
    } cases[] = {
        {nullptr, kErrArgs, "按应用取声缺少 pid"},
        {"0", kErrArgs, "pid 无效"},
        {"abc", kErrArgs, "pid 无效"},
        {"12x", kErrArgs, "pid 无效"},
        {"4294967296", kErrArgs, "pid 无效"},
        {"name:", kErrArgs, "应用名为空"},
        {"1234", kOk, ""},
        {"name:player.exe", kOk, ""},
    };
    for (const Case& c : cases) {
        AudioOpenOptions options = {c.app ? 1 : 0, c.app, kAudioRate, 1, 20};
        void* h = nullptr;
        EngineError err = {};
        EXPECT_EQ(b->open(&h, &options, &err), c.rc) << (c.app ? c.app : "(null)");
        EXPECT_EQ(err.code, c.rc);
        EXPECT_STREQ(err.message, c.message);
        EXPECT_EQ(h != nullptr, c.rc == kOk);
        b->close(&h);
        EXPECT_EQ(h, nullptr);
    }
}

TEST(WasapiApps, ListHoldsOtherProcessesUpToItsCap) {
    std::optional<LoopedTone> tone;  // this process sounding too, where it can
    if (!no_playback_reason()) tone.emplace(440);
    SoundingApp apps[kAudioMaxApps + 1] = {};
    apps[kAudioMaxApps].pid = 7;  // beyond the 16 the list may fill
    int n = audio_list_sounding_apps(apps, kAudioMaxApps + 1);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, kAudioMaxApps);
    EXPECT_EQ(apps[kAudioMaxApps].pid, 7u);
    std::set<std::string> names;
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(apps[i].pid, 0u);
        EXPECT_NE(apps[i].pid, GetCurrentProcessId());
        EXPECT_NE(apps[i].name[0], 0);
        EXPECT_TRUE(names.insert(apps[i].name).second) << apps[i].name << " twice";
    }
    EXPECT_LE(audio_list_sounding_apps(apps, 1), 1);
    EXPECT_EQ(audio_list_sounding_apps(apps, 0), 0);
    EXPECT_EQ(audio_list_sounding_apps(nullptr, kAudioMaxApps), 0);
}

}  // namespace
