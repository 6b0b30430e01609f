// The capture front: registry, slots, mixing with saturation, overflow counting, the level,
// and the decimating resampler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_ring.h"
#include "base/app_log.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "support/test_wav.h"

namespace {

// A source whose backend never delivers: the test writes its ring itself.
int idle_open(void** handle, const AudioOpenOptions*, EngineError*) {
    static int instance;
    *handle = &instance;
    return kOk;
}
int idle_read(void*, int16_t*, uint32_t, uint32_t, EngineError*) { return kErrUnavailable; }
void idle_close(void** handle) { *handle = nullptr; }
const AudioBackend kIdle = {"idle", idle_open, nullptr, idle_read, nullptr, idle_close};

// A source that delivers silence at the pace of real time.
int silent_read(void*, int16_t* out, uint32_t count, uint32_t, EngineError*) {
    plat_sleep_ms(count * 1000 / kAudioRate);
    std::fill(out, out + count, (int16_t)0);
    return kOk;
}
const AudioBackend kSilent = {"silent", idle_open, nullptr, silent_read, nullptr, idle_close};

// Polls `ok` for up to five seconds.
template <typename F>
bool within_5s(F ok) {
    for (int i = 0; i < 500 && !ok(); ++i) plat_sleep_ms(10);
    return ok();
}

// A source of two streams, read every 20 ms: quiet (nothing by its limit), sounding (both handed
// over in lanes), every other read sounding, or failing.
enum LanesMode { kLanesQuiet, kLanesSounding, kLanesFitful, kLanesFailing };
std::atomic<int> g_lanes_mode{kLanesQuiet};
std::atomic<int> g_lanes_reads{0};
int lanes_read(void*, AudioLanes* lanes, uint32_t, EngineError*) {
    plat_sleep_ms(20);
    int mode = g_lanes_mode.load();
    if (mode == kLanesFailing) return kErrUnavailable;
    if (mode == kLanesQuiet || (mode == kLanesFitful && g_lanes_reads++ % 2)) return kErrNothingNew;
    std::vector<int16_t> a(kAudioChunk, 1000), b(kAudioChunk, 234);
    audio_lanes_store(lanes, 0, a.data(), kAudioChunk);
    audio_lanes_store(lanes, 1, b.data(), kAudioChunk);
    return kOk;
}
const AudioBackend kLanes = {.name = "lanes", .open = idle_open, .close = idle_close, .read_lanes = lanes_read};

class AudioFront : public ::testing::Test {
protected:
    void SetUp() override {
        audio_register_builtin();
        if (!audio_find_backend("idle")) audio_register(&kIdle);
        if (!audio_find_backend("silent")) audio_register(&kSilent);
        if (!audio_find_backend("lanes")) audio_register(&kLanes);
    }
    void TearDown() override { audio_close_all(); }

    // Opens `n` idle sources; returns their rings.
    std::vector<AudioRing*> open_idle(int n) {
        std::vector<AudioRing*> rings;
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(audio_open("idle", nullptr));
            rings.push_back(audio_slot_ring(i));
        }
        return rings;
    }
    static void fill(AudioRing* ring, uint32_t n, int16_t value) {
        std::vector<int16_t> v(n, value);
        ASSERT_EQ(audio_ring_write(ring, v.data(), n), n);
    }
};

TEST_F(AudioFront, RegistryLookupAndSlots) {
    ASSERT_NE(audio_find_backend(nullptr), nullptr);
    EXPECT_STREQ(audio_find_backend(nullptr)->name, "wasapi");
    for (const char* name : {"wasapi-mic", "wasapi-app", "wav"}) EXPECT_NE(audio_find_backend(name), nullptr) << name;
    EXPECT_EQ(audio_find_backend("WAV"), nullptr);  // case-sensitive
    EXPECT_FALSE(audio_open("no-such-source", nullptr));

    open_idle(4);
    EXPECT_EQ(audio_active_count(), 4);
    EXPECT_FALSE(audio_open("idle", nullptr));  // all four slots in use
    audio_level_db.store(-20.0f);
    audio_close_all();
    EXPECT_EQ(audio_active_count(), 0);
    EXPECT_EQ(audio_level_db.load(), -96.0f);
    for (int i = 0; i < kAudioSlots; ++i) EXPECT_EQ(audio_slot_ring(i), nullptr);
}

// Nothing can be heard only while every open source fails its reads: a failing one beside one
// that delivers is not enough, and none open is no failure.
TEST_F(AudioFront, FailingWhileEverySourceFails) {
    EXPECT_FALSE(audio_sources_failing());
    ASSERT_TRUE(audio_open("idle", nullptr));
    EXPECT_TRUE(within_5s([] { return audio_sources_failing(); }));
    ASSERT_TRUE(audio_open("silent", nullptr));
    EXPECT_TRUE(within_5s([] { return !audio_sources_failing(); }));
    audio_close_all();
    ASSERT_TRUE(audio_open("silent", nullptr));
    plat_sleep_ms(100);
    EXPECT_FALSE(audio_sources_failing());
    audio_close_all();
    EXPECT_FALSE(audio_sources_failing());
}

TEST_F(AudioFront, RegistryTakesEightAtMost) {
    static AudioBackend extra[8];
    static std::string names[8];
    for (int i = 0; i < 8; ++i) {
        names[i] = "extra" + std::to_string(i);
        extra[i] = kIdle;
        extra[i].name = names[i].c_str();
        audio_register(&extra[i]);
    }
    int found = 0;
    for (const std::string& n : names) found += audio_find_backend(n.c_str()) != nullptr;
    EXPECT_EQ(found, 1);  // 4 built-in + idle + silent + lanes + 1 of these
}

TEST_F(AudioFront, OpenLogsNameAndBackendFailure) {
    TempDir dir;
    ScopedEnv local("LOCALAPPDATA", dir.path().c_str());
    ScopedEnv wav("TQ_WAV_PATH", dir.file("missing.wav").c_str());
    app_log_close();
    EXPECT_FALSE(audio_open("nope", "42"));
    EXPECT_FALSE(audio_open("wav", nullptr));
    app_log_close();
    std::string log = read_file(dir.path() + "/Tarnquil/tarnquil.log");
    std::erase(log, '\r');   // Windows ends the lines in CR LF
    char null_instance[32];  // "(nil)" from glibc, zeros from the Windows C runtime
    snprintf(null_instance, sizeof null_instance, "%p", (void*)nullptr);
    EXPECT_NE(log.find("[audio] 打开 nope app=42\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[audio] 打开 wav\n"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("[audio] open rc inst=") + null_instance + " st=2 cannot open wav\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(audio_active_count(), 0);
}

TEST_F(AudioFront, MixingTable) {
    struct Source {
        uint32_t fill;
        int16_t value;
    };
    struct Case {
        const char* what;
        std::vector<Source> sources;
        uint32_t count;
        uint32_t result;
        std::vector<std::pair<uint32_t, int16_t>> expect;  // (position, sample)
    } cases[] = {
        {"no source", {}, 320, 0, {{0, 0}, {319, 0}}},
        {"one source short", {{100, 1234}}, 320, 100, {{0, 1234}, {99, 1234}, {100, 0}, {319, 0}}},
        {"one source, more than asked", {{2000, 7}}, 1280, 1280, {{1279, 7}}},
        // Two or more: only what every source has delivered.
        {"two of different fill", {{320, 1000}, {100, 2000}}, 320, 100, {{0, 3000}, {99, 3000}, {100, 0}, {319, 0}}},
        {"saturation up", {{320, 30000}, {320, 30000}}, 320, 320, {{0, 32767}, {319, 32767}}},
        {"saturation down", {{320, -30000}, {320, -30000}, {10, -30000}}, 320, 10, {{0, -32768}, {9, -32768}, {10, 0}}},
        {"four sources", {{4, 1}, {5, 1}, {5, 1}, {3, 1}}, 320, 3, {{0, 4}, {2, 4}, {3, 0}}},
        {"one just opened and empty", {{320, 1}, {0, 1}}, 320, 0, {{0, 0}, {319, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<AudioRing*> rings = open_idle((int)c.sources.size());
        for (size_t i = 0; i < c.sources.size(); ++i) fill(rings[i], c.sources[i].fill, c.sources[i].value);
        std::vector<int16_t> out(c.count, -1);
        EXPECT_EQ(audio_read(out.data(), c.count), c.result) << c.what;
        for (auto [at, v] : c.expect) EXPECT_EQ(out[at], v) << c.what << " at " << at;
        audio_close_all();
    }
}

// System sound and microphone deliver their 20 ms chunks at their own moments. Each read must
// hand out the two in step: a sentence keeps its length and gains no silence from the source
// that had not delivered yet.
TEST_F(AudioFront, MixKeepsSourcesInStep) {
    std::vector<AudioRing*> rings = open_idle(2);
    std::vector<int16_t> speech(6400), got, out(kAudioMaxRead);
    for (size_t i = 0; i < speech.size(); ++i) speech[i] = (int16_t)(i % 1000 + 1);
    std::vector<int16_t> quiet(640, 0);
    for (size_t at = 0; at < speech.size(); at += 640) {
        ASSERT_EQ(audio_ring_write(rings[0], speech.data() + at, 640), 640u);
        uint32_t n = audio_read(out.data(), kAudioMaxRead);
        got.insert(got.end(), out.begin(), out.begin() + n);
        ASSERT_EQ(audio_ring_write(rings[1], quiet.data(), 640), 640u);
        n = audio_read(out.data(), kAudioMaxRead);
        got.insert(got.end(), out.begin(), out.begin() + n);
    }
    EXPECT_EQ(got, speech);
}

// A source that stopped delivering (a failing device, the end of a file) is silent once it has
// been quiet for longer than its read time limit, and holds the others back no more.
TEST_F(AudioFront, StoppedSourceDoesNotHoldTheMix) {
    std::vector<AudioRing*> rings = open_idle(2);
    std::vector<int16_t> out(kAudioMaxRead);
    fill(rings[0], 640, 100);
    EXPECT_EQ(audio_read(out.data(), kAudioMaxRead), 0u);  // the other has only just opened
    plat_sleep_ms(400);
    ASSERT_EQ(audio_read(out.data(), kAudioMaxRead), 640u);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[639], 100);
    plat_sleep_ms(400);  // now the first is quiet too, and the second delivers alone
    fill(rings[1], 320, 5);
    ASSERT_EQ(audio_read(out.data(), kAudioMaxRead), 320u);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(out[319], 5);
}

// Every mixed source gone quiet: a read hands out nothing (not a buffer of made-up silence), its
// output is zeroed, and the level falls as while idle.
TEST_F(AudioFront, AllSourcesQuietHandsOutNothing) {
    std::vector<AudioRing*> rings = open_idle(2);
    std::vector<int16_t> out(kAudioMaxRead, 7);
    fill(rings[0], 320, 3000);
    fill(rings[1], 320, 3000);
    ASSERT_EQ(audio_read(out.data(), kAudioMaxRead), 320u);
    float loud = audio_level_db.load();
    plat_sleep_ms(400);  // longer than a source may stay quiet before it counts as silent
    std::fill(out.begin(), out.end(), 7);
    EXPECT_EQ(audio_read(out.data(), kAudioMaxRead), 0u);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), (long)out.size());
    plat_sleep_ms(600);
    EXPECT_EQ(audio_read(out.data(), kAudioMaxRead), 0u);
    EXPECT_LT(audio_level_db.load(), loud - 3) << "the level falls, as with nothing to read";
}

// The streams of one source come in lanes and are mixed here, like sources; a read of that
// source that found nothing by its limit becomes silence.
TEST_F(AudioFront, StreamsOfOneSourceAreMixedHere) {
    g_lanes_mode = kLanesSounding;
    ASSERT_TRUE(audio_open("lanes", nullptr));
    std::vector<int16_t> out(kAudioMaxRead);
    uint32_t n = 0;
    for (double end = plat_now_seconds() + 5; n == 0 && plat_now_seconds() < end; plat_sleep_ms(5))
        n = audio_read(out.data(), kAudioMaxRead);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::count(out.begin(), out.begin() + n, 1234), (long)n) << "both lanes in every sample";
    g_lanes_mode = kLanesQuiet;
    plat_sleep_ms(400);  // the lanes are quiet for longer than a stream may be before it is silent
    bool silence = false;
    for (int i = 0; i < 200 && !silence; ++i) {
        std::fill(out.begin(), out.end(), 7);
        n = audio_read(out.data(), kAudioMaxRead);
        silence = n > 0 && std::count(out.begin(), out.begin() + n, 0) == (long)n;
    }
    EXPECT_TRUE(silence) << "the silence owed for empty reads is handed out";
}

// Silence is owed only for a pause: reads that found nothing before sound came do not turn into
// silence handed out later, in the middle of the sound or at its end.
TEST_F(AudioFront, SilenceOwedBeforeSoundIsDropped) {
    g_lanes_mode = kLanesFitful;  // 50 empty reads in 2 s, each followed by sound
    ASSERT_TRUE(audio_open("lanes", nullptr));
    plat_sleep_ms(2000);
    g_lanes_mode = kLanesQuiet;  // then a pause of 0.4 s: about 20 empty reads
    plat_sleep_ms(400);
    g_lanes_mode = kLanesFailing;  // and nothing owed any more
    plat_sleep_ms(300);
    std::vector<int16_t> out(kAudioMaxRead);
    long zeros = 0, sound = 0;
    // Twice: the lanes seen growing at the first look hold the silence back for a while.
    for (int pass = 0; pass < 2; ++pass, plat_sleep_ms(300))
        for (uint32_t n; (n = audio_read(out.data(), kAudioMaxRead)) > 0;) {
            zeros += std::count(out.begin(), out.begin() + n, 0);
            sound += std::count(out.begin(), out.begin() + n, 1234);
        }
    EXPECT_GT(sound, 0);
    EXPECT_GT(zeros, 0) << "the pause's silence";
    EXPECT_LE(zeros, 30 * (long)kAudioChunk) << "only the pause's silence, not that of the fitful reads";
    g_lanes_mode = kLanesQuiet;
}

TEST_F(AudioFront, RingWrapsAndCountsOverflow) {
    AudioRing* ring = open_idle(1)[0];
    EXPECT_EQ(ring->capacity, 65536u);
    std::vector<int16_t> chunk(320), out(kAudioMaxRead);
    for (int16_t i = 0; i < 320; ++i) chunk[i] = i;
    uint32_t stored = 0;
    while (65536 - stored >= 320) {  // 204 chunks, then the ring has 256 free
        audio_ring_store_chunk(ring, chunk.data(), 320);
        stored += 320;
    }
    struct Case {
        uint32_t read_first, overflow;
    } cases[] = {
        {0, 64},     // 256 free: 64 dropped
        {0, 320},    // full: the whole chunk dropped
        {100, 220},  // 100 free
        {1000, 0},   // room enough
    };
    for (const Case& c : cases) {
        for (uint32_t left = c.read_first; left > 0;) {
            uint32_t n = left < kAudioMaxRead ? left : kAudioMaxRead;
            audio_read(out.data(), n);
            left -= n;
        }
        uint32_t before = audio_overflow_samples.load();
        uint32_t avail = audio_ring_available(ring);
        audio_ring_store_chunk(ring, chunk.data(), 320);
        EXPECT_EQ(audio_overflow_samples.load() - before, c.overflow) << c.read_first;
        EXPECT_EQ(audio_ring_available(ring) - avail, 320 - c.overflow) << c.read_first;
    }
    // The samples come out in order across the wrap of the data array.
    uint32_t n = audio_ring_available(ring);
    std::vector<int16_t> all(n);
    for (uint32_t got = 0; got < n;) got += audio_ring_read(ring, all.data() + got, n - got);
    EXPECT_EQ(all[n - 1], 319);
    EXPECT_EQ(all[n - 320], 0);
    EXPECT_EQ(all[n - 321], 99);  // the chunk before was cut to its first 100 samples
}

// Reads that span the end of the data array, and indices that pass 2^32, hand out every sample
// once and in order, alone and mixed with a second (silent) source, and leave the ring empty.
TEST_F(AudioFront, ReadsAcrossTheRingEndKeepOrder) {
    struct Case {
        int sources;
        uint32_t start;  // both indices, the ring empty
        uint32_t read;   // samples per audio_read
    } cases[] = {
        {1, 65536 - 100, 320}, {1, 65536 - 1, 7},          {1, 0xFFFFFFFFu - 150, 320},
        {2, 65536 - 100, 320}, {2, 0xFFFFFFFFu - 3, 1280},
    };
    for (const Case& c : cases) {
        std::vector<AudioRing*> rings = open_idle(c.sources);
        for (AudioRing* ring : rings) ring->write_index = ring->read_index = c.start;
        std::vector<int16_t> in(1280), out(kAudioMaxRead), got;
        for (size_t i = 0; i < in.size(); ++i) in[i] = (int16_t)(i + 1);
        for (uint32_t at = 0; at < in.size(); at += 320) {
            ASSERT_EQ(audio_ring_write(rings[0], in.data() + at, 320), 320u);
            if (c.sources > 1) fill(rings[1], 320, 0);
        }
        while (got.size() < in.size()) {
            uint32_t n = audio_read(out.data(), c.read);
            ASSERT_GT(n, 0u) << c.start;
            got.insert(got.end(), out.begin(), out.begin() + n);
        }
        EXPECT_EQ(got, in) << c.start << " sources " << c.sources;
        EXPECT_EQ(audio_backlog_samples(), 0u) << c.start;
        EXPECT_EQ(audio_read(out.data(), c.read), 0u) << c.start;
        // The next samples follow on.
        fill(rings[0], 5, 77);
        if (c.sources > 1) fill(rings[1], 5, 0);
        ASSERT_EQ(audio_read(out.data(), 5), 5u) << c.start;
        EXPECT_EQ(out[0], 77);
        EXPECT_EQ(out[4], 77);
        audio_close_all();
    }
}

TEST_F(AudioFront, LevelTable) {
    AudioRing* ring = open_idle(1)[0];
    std::vector<int16_t> out(320);
    auto read_of = [&](int16_t a, int16_t b) {  // one 320-sample read alternating a, b
        std::vector<int16_t> v(320);
        for (int i = 0; i < 320; ++i) v[i] = i % 2 ? b : a;
        audio_ring_write(ring, v.data(), 320);
        return audio_read(out.data(), 320);
    };
    // Full-scale square wave: toward 0 dB.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(read_of(32767, -32768), 320u);
    EXPECT_GT(audio_level_db.load(), -0.01f);
    EXPECT_LE(audio_level_db.load(), 0.0f);
    // Empty reads right after samples (a consumer polling between chunks) leave it alone; then
    // it falls monotonically by the clock, stops at -96 and never goes below.
    float last = audio_level_db.load();
    EXPECT_EQ(audio_read(out.data(), 320), 0u);
    EXPECT_EQ(audio_level_db.load(), last);
    double deadline = plat_now_seconds() + 10;
    while (last > -96.0f && plat_now_seconds() < deadline) {
        plat_sleep_ms(20);
        EXPECT_EQ(audio_read(out.data(), 320), 0u);
        float now = audio_level_db.load();
        EXPECT_LE(now, last);
        last = now;
    }
    EXPECT_EQ(last, -96.0f);
    EXPECT_EQ(audio_read(out.data(), 320), 0u);
    EXPECT_EQ(audio_level_db.load(), -96.0f);
    // A -20 dBFS square wave, then digital silence down to -96.
    for (int i = 0; i < 60; ++i) read_of(3277, -3277);
    EXPECT_NEAR(audio_level_db.load(), -20.0f, 0.01f);
    for (int i = 0; i < 200; ++i) read_of(0, 0);
    EXPECT_NEAR(audio_level_db.load(), -96.0f, 0.001f);
}

// The recognition worker reads only when samples wait. When the sources stop delivering, the
// level must still fall as it does while idle, not stay at the last loud value.
TEST_F(AudioFront, LevelFallsWhenNothingWaits) {
    AudioRing* ring = open_idle(1)[0];
    std::vector<int16_t> out(kAudioMaxRead);
    for (int i = 0; i < 20; ++i) {
        fill(ring, 320, 16384);
        audio_read(out.data(), 320);
    }
    ASSERT_GT(audio_level_db.load(), -7.0f);
    double deadline = plat_now_seconds() + 5;  // the fall takes under 2 s
    while (audio_level_db.load() > -96.0f && plat_now_seconds() < deadline) {
        if (audio_backlog_samples() > 0) audio_read(out.data(), kAudioMaxRead);
        plat_sleep_ms(20);
    }
    EXPECT_EQ(audio_level_db.load(), -96.0f);
}

// Two consumers (main tick and recognition worker) reading while the UI thread closes and
// reopens sources: meant for the ThreadSanitizer build, and must not crash or tear anywhere.
TEST_F(AudioFront, ConsumersAndSourceChangesOverlap) {
    TempDir dir;
    wav_write(dir.file("t.wav"), 48000, 2, 32, wav_signal(48000, {{0.5, 440, 0.5}}));
    ScopedEnv path("TQ_WAV_PATH", dir.file("t.wav").c_str());
    ScopedEnv fast("TQ_WAV_FAST", "1");
    ScopedEnv loop("TQ_WAV_LOOP", "1");
    std::atomic<int> stop{0};
    std::atomic<uint64_t> samples{0};
    auto consumer = [&](uint32_t count) {
        std::vector<int16_t> out(count);
        while (!stop.load()) {
            samples += audio_read(out.data(), count);
            audio_backlog_samples();
        }
    };
    std::thread worker(consumer, kAudioMaxRead), tick(consumer, kAudioChunk);
    for (int round = 0; round < 20; ++round) {
        EXPECT_TRUE(audio_open("wav", nullptr));
        EXPECT_TRUE(audio_open("wav", nullptr));
        plat_sleep_ms(10);
        audio_close_all();
    }
    stop = 1;
    worker.join();
    tick.join();
    EXPECT_GT(samples.load(), 0u);
    EXPECT_EQ(audio_active_count(), 0);
}

TEST(AudioResampler, Cases) {
    struct Case {
        const char* what;
        double rate;
        uint32_t channels;
        int is_float;
        std::vector<float> values;  // interleaved
        std::vector<int16_t> want;
    } cases[] = {
        {"0.3 x3 at 48 kHz", 48000, 1, 1, {0.3f, 0.3f, 0.3f}, {9830}},
        {"48 kHz stereo float: mean of three frames of channel means",
         48000,
         2,
         1,
         {0.1f, 0.3f, 0.2f, 0.4f, -0.6f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
         {(int16_t)std::lround((0.2 + 0.3 - 0.3) / 3 * 32767), 32767}},
        {"8 kHz passes one to one", 8000, 1, 1, {0.5f, -0.5f, 0.25f}, {16384, -16384, 8192}},
        {"16 kHz 16-bit stereo", 16000, 2, 0, {1000, 3000, -32768, -32768}, {2000, -32767}},
        {"16 kHz 16-bit mono passes as it is", 16000, 1, 0, {-32768, 32767, 16385, -1}, {-32768, 32767, 16385, -1}},
        {"8 kHz 16-bit mono too", 8000, 1, 0, {-32768, 12345}, {-32768, 12345}},
        {"three channels float", 16000, 3, 1, {0.3f, 0.3f, 0.3f, 0.5f}, {9830}},  // the partial frame is left
        {"no channels", 16000, 0, 1, {0.3f}, {}},
        {"out of range clamps", 16000, 1, 1, {2.0f, -2.0f}, {32767, -32768}},
        // A float file may hold anything: NaN counts as silence and the neighbours it is
        // averaged with survive; infinities are held at a bound, so no sum becomes NaN.
        {"NaN among values", 48000, 1, 1, {0.3f, NAN, 0.3f}, {6553}},
        {"NaN in one channel", 16000, 2, 1, {NAN, 0.5f}, {8192}},
        {"opposite infinities", 48000, 1, 1, {INFINITY, -INFINITY, 0.3f}, {3277}},
        {"infinities clamp", 16000, 1, 1, {INFINITY, -INFINITY}, {32767, -32768}},
    };
    for (const Case& c : cases) {
        AudioResampler r;
        audio_resampler_init(&r, c.rate);
        int16_t out[16];
        uint32_t n;
        if (c.is_float) {
            n = audio_resample_f32(&r, c.values.data(), (uint32_t)c.values.size(), c.channels, out, 16);
        } else {
            std::vector<int16_t> s(c.values.begin(), c.values.end());
            n = audio_resample_s16(&r, s.data(), (uint32_t)s.size(), c.channels, out, 16);
        }
        ASSERT_EQ(n, c.want.size()) << c.what;
        for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(out[i], c.want[i]) << c.what << " #" << i;
    }
}

TEST(AudioResampler, StopsAtCapacityAndCarriesThePhase) {
    AudioResampler r;
    audio_resampler_init(&r, 44100);
    std::vector<float> ones(4410, 0.5f);
    int16_t out[2000];
    uint32_t consumed = 0;
    EXPECT_EQ(audio_resample_frames(&r, ones.data(), 1, 4410, 1, out, 100, &consumed), 100u);
    EXPECT_LE(consumed, 277u);  // 100 outputs need about 275.6 values; the rest is not taken
    EXPECT_GE(consumed, 275u);
    uint32_t more = audio_resample_f32(&r, ones.data() + consumed, 4410 - consumed, 1, out, 2000);
    EXPECT_NEAR(100 + more, 1600, 1);  // 4410 values at 44.1 kHz are 100 ms
}

}  // namespace

// A stream that starts while another of its source still holds sound comes after that sound, not
// beside it: what the other delivered before the newcomer began is not mixed with the newcomer.
TEST(AudioLanes, AStreamJoinsAtTheHead) {
    AudioLanes lanes = {};
    ASSERT_TRUE(audio_lanes_init(&lanes, kAudioLanes));
    std::vector<int16_t> before(500, 7), newcomer(100, 9), out(600);
    audio_lanes_store(&lanes, 0, before.data(), 500);
    audio_lanes_join(&lanes, 1);
    audio_lanes_store(&lanes, 1, newcomer.data(), 100);
    ASSERT_EQ(audio_ring_available(&lanes.rings[1]), 600u);
    audio_ring_read(&lanes.rings[1], out.data(), 600);
    EXPECT_EQ(std::count(out.begin(), out.begin() + 500, 0), 500);
    EXPECT_EQ(std::count(out.begin() + 500, out.end(), 9), 100);
    audio_lanes_join(&lanes, 0);  // the fullest lane itself waits for nobody
    EXPECT_EQ(audio_ring_available(&lanes.rings[0]), 500u);
    audio_lanes_free(&lanes);
}
