// The "wav" source: chunk walking, conversion, end of data, looping, pacing and refusal of
// malformed files — directly and through the capture front.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_backends.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "support/test_wav.h"
#include "support/wav_source.h"

namespace {

// Overwrites four bytes in place in host byte order, which matches RIFF's little-endian fields on
// x86. There is no bounds check, so at + 4 must lie within the string.
void put_u32(std::string& s, size_t at, uint32_t v) { memcpy(&s[at], &v, 4); }
void put_u16(std::string& s, size_t at, uint16_t v) { memcpy(&s[at], &v, 2); }

// A mono 16 kHz ramp that the 16-bit path reproduces exactly (|s| < 16384).
std::vector<float> ramp(size_t n) {
    std::vector<float> v(n);
    // i * 37 % 30001 stays in 0..30000, so samples run from -15000 to 15000. 37 and 30001 share no
    // factor, so no value repeats within 30001 samples, and a dropped or doubled sample shows up
    // as a mismatch.
    for (size_t i = 0; i < n; ++i) v[i] = (float)((int)(i * 37 % 30001) - 15000) / 32767.0f;
    return v;
}
// The integer that ramp(n)[i] should come back as. Both formulas must change together: i = 811
// gives 30007 % 30001 - 15000 = -14994.
int16_t ramp_sample(size_t i) { return (int16_t)((int)(i * 37 % 30001) - 15000); }

// Holds at most one open handle for a test. A test that opens again must close first, because
// open() passes the same handle each time.
class WavFile : public ::testing::Test {
protected:
    void SetUp() override { audio_register_builtin(); }
    void TearDown() override {
        // Covers tests that an ASSERT ended early. Close nulls the handle, so a test that already
        // closed its source skips this. It runs before dir is destroyed.
        if (handle) kAudioWavBackend.close(&handle);
    }
    // Writes `bytes` and opens them with fast reads; returns open's result.
    int open(const std::string& bytes, bool loop = false) {
        write_file(dir.file("t.wav"), bytes);
        // These three settings last only until open() returns, before any read, so the source has
        // to pick them up while opening.
        ScopedEnv path("TQ_WAV_PATH", dir.file("t.wav").c_str());
        ScopedEnv fast("TQ_WAV_FAST", "1");
        ScopedEnv looping("TQ_WAV_LOOP", loop ? "1" : nullptr);
        err = {};
        return kAudioWavBackend.open(&handle, &options, &err);
    }
    // The size of out sets how many samples are asked for, so callers size it first. Clearing err
    // ties any message to this call alone.
    int read(std::vector<int16_t>& out) {
        err = {};
        return kAudioWavBackend.read(handle, out.data(), (uint32_t)out.size(), 100, &err);
    }
    TempDir dir;
    void* handle = nullptr;
    EngineError err = {};
    AudioOpenOptions options = {0, nullptr, 16000, 1, 20};
};

TEST_F(WavFile, MalformedFilesAreRefused) {
    std::string good = wav_bytes(16000, 1, 16, ramp(100));
    auto with = [&](size_t at, const char* bytes, size_t n) {
        std::string s = good;
        memcpy(&s[at], bytes, n);
        return s;
    };
    std::string fmt_size = good, huge_chunk = good;
    put_u32(fmt_size, 16, 15);  // "fmt " too short to hold the format
    std::string junk_first = good.substr(0, 12) + std::string("JUNK\xff\xff\xff\xff", 8) + good.substr(12);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"43 bytes", good.substr(0, 43)},
        {"not RIFF", with(0, "RIFX", 4)},
        {"not WAVE", with(8, "AVI ", 4)},
        {"no fmt", with(12, "fmx ", 4)},
        {"no data", with(36, "date", 4)},
        {"fmt too short", fmt_size},
        {"zero channels", with(22, "\0\0", 2)},
        {"zero rate", with(24, "\0\0\0\0", 4)},
        {"absurd rate", with(24, "\0\0\0\x10", 4)},  // 268 MHz would stall the pump
        {"chunk size past the end", junk_first},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(open(c.bytes), kErrBadFile) << c.what;
        EXPECT_EQ(err.code, kErrBadFile) << c.what;
        EXPECT_STREQ(err.message, "bad wav") << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
    }
    ScopedEnv path("TQ_WAV_PATH", dir.file("missing.wav").c_str());
    err = {};
    EXPECT_EQ(kAudioWavBackend.open(&handle, &options, &err), kErrUnavailable);
    EXPECT_STREQ(err.message, "cannot open wav");
}

TEST_F(WavFile, PlaysEverySampleInOrder) {
    // Odd-sized chunk (with its pad byte) before "fmt ": skipped.
    std::string plain = wav_bytes(16000, 1, 16, ramp(1000));
    std::string odd = plain.substr(0, 12) + std::string("LIST\x03\0\0\0abc\0", 12) + plain.substr(12);
    for (const std::string& bytes : {plain, odd}) {
        ASSERT_EQ(open(bytes), kOk) << err.message;
        std::vector<int16_t> out(320), all;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(read(out), kOk);
            all.insert(all.end(), out.begin(), out.end());
        }
        for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(all[i], ramp_sample(i)) << i;
        for (size_t i = 1000; i < all.size(); ++i) ASSERT_EQ(all[i], 0) << i;
        EXPECT_EQ(read(out), kErrUnavailable);
        EXPECT_STREQ(err.message, "eof");
        kAudioWavBackend.close(&handle);
        EXPECT_EQ(handle, nullptr);
    }
}

TEST_F(WavFile, StereoFloatAt48kHzIsMeanOfThreeFrames) {
    // Left and right differ so the channel mean matters; 4800 frames are 1600 outputs.
    std::string bytes = wav_bytes(48000, 2, 32, std::vector<float>(4800, 0.0f));
    size_t data = bytes.size() - 4800 * 8;
    auto value = [](size_t frame, int ch) { return (float)(ch ? 0.25 : -0.5 + (frame % 7) * 0.1); };
    for (size_t f = 0; f < 4800; ++f)
        for (int ch = 0; ch < 2; ++ch) {
            float v = value(f, ch);
            memcpy(&bytes[data + (f * 2 + ch) * 4], &v, 4);
        }
    ASSERT_EQ(open(bytes), kOk);
    std::vector<int16_t> out(320);
    for (int r = 0; r < 5; ++r) {
        ASSERT_EQ(read(out), kOk);
        for (size_t j = 0; j < 320; ++j) {
            size_t f = (r * 320 + j) * 3;
            double mean = 0;
            for (int k = 0; k < 3; ++k) mean += (value(f + k, 0) + value(f + k, 1)) * 0.5 / 3;
            ASSERT_NEAR(out[j], mean * 32767, 1.0) << r << " " << j;
        }
    }
    EXPECT_EQ(read(out), kErrUnavailable);
}

TEST_F(WavFile, FloatNonNumbersAreClamped) {
    std::vector<float> values = {0.5f, NAN, INFINITY, -INFINITY, 0.25f};
    ASSERT_EQ(open(wav_bytes(16000, 1, 32, values)), kOk) << err.message;
    // Filled with -1 so that a sample left unwritten cannot pass for the 0 expected from NAN.
    std::vector<int16_t> out(320, -1);
    ASSERT_EQ(read(out), kOk);
    // NAN becomes silence and the infinities land on the two ends of the int16 range, so the
    // negative one is -32768, not -32767.
    std::vector<int16_t> want = {16384, 0, 32767, -32768, 8192};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(out[i], want[i]) << i;
}

TEST_F(WavFile, EndsAndLoops) {
    std::string shorter = wav_bytes(16000, 1, 16, ramp(100));
    put_u32(shorter, 40, 100 * 2 + 1000);  // "data" declares more than the file holds
    std::string deep = wav_bytes(16000, 1, 16, ramp(100));
    put_u16(deep, 34, 24);  // 24-bit samples
    struct Case {
        const char* what;
        std::string bytes;
        bool loop;
        int first_rc;
        uint32_t samples;  // of the ramp at the start of the first read
    } cases[] = {
        {"short data", shorter, false, kOk, 100},
        {"24-bit", deep, false, kErrUnsupported, 0},
        {"44-byte file, empty data", wav_bytes(16000, 1, 16, {}), false, kErrUnavailable, 0},
        {"empty data, looping", wav_bytes(16000, 1, 16, {}), true, kErrUnavailable, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(open(c.bytes, c.loop), kOk) << c.what;
        std::vector<int16_t> out(320, -1);
        EXPECT_EQ(read(out), c.first_rc) << c.what;
        if (c.first_rc == kErrUnavailable) {
            EXPECT_STREQ(err.message, "eof") << c.what;
        }
        for (uint32_t i = 0; c.first_rc == kOk && i < 320; ++i)
            ASSERT_EQ(out[i], i < c.samples ? ramp_sample(i) : 0) << c.what << " " << i;
        if (c.first_rc == kOk) {
            EXPECT_EQ(read(out), kErrUnavailable) << c.what;
        }
        kAudioWavBackend.close(&handle);
    }
    // Looping restarts at the first data sample and never reports the end.
    ASSERT_EQ(open(wav_bytes(16000, 1, 16, ramp(100)), true), kOk);
    std::vector<int16_t> out(320);
    for (int r = 0; r < 10; ++r) {
        ASSERT_EQ(read(out), kOk);
        for (size_t i = 0; i < 320; ++i) ASSERT_EQ(out[i], ramp_sample((r * 320 + i) % 100)) << r << " " << i;
    }
}

TEST_F(WavFile, PacingFollowsTheClock) {
    // One second of sound, while eleven reads take only 3520 samples, so the end never interferes
    // with the timing. The open() helper is bypassed because it forces fast reads.
    write_file(dir.file("t.wav"), wav_bytes(16000, 1, 16, ramp(16000)));
    ScopedEnv path("TQ_WAV_PATH", dir.file("t.wav").c_str());
    ScopedEnv debug("TQ_WAV_DEBUG", "1");
    for (const char* fast : {"0", "1"}) {
        ScopedEnv mode("TQ_WAV_FAST", fast);
        ASSERT_EQ(kAudioWavBackend.open(&handle, &options, &err), kOk);
        std::vector<int16_t> out(320);
        // Started after open, so the captured text holds only what the reads print.
        testing::internal::CaptureStderr();
        double start = plat_now_seconds();
        for (int i = 0; i < 11; ++i) ASSERT_EQ(read(out), kOk);
        double took = plat_now_seconds() - start;
        std::string lines = testing::internal::GetCapturedStderr();
        kAudioWavBackend.close(&handle);
        if (fast[0] == '1') {
            EXPECT_EQ(lines, "");
        } else {
            EXPECT_GE(took, 0.19);  // the first chunk at once, each later one 20 ms after it
            EXPECT_EQ(lines.rfind("[wav] due=0.000 now=0.000 wait=0\n", 0), 0u) << lines;
            EXPECT_NE(lines.find("[wav] due=0.200 "), std::string::npos) << lines;
            // Two chunks to a sleep, as a sound server's 40 ms fragments come: five sleeps for
            // the ten chunks after the first (fewer when a sleep overran), not ten.
            int sleeps = 0;
            // The match is six characters long, so at + 6 is the first digit of the wait. A
            // leading 0 means no sleep, and ++at moves the search past this match.
            for (size_t at = 0; (at = lines.find(" wait=", at)) != std::string::npos; ++at)
                sleeps += lines[at + 6] != '0';
            EXPECT_GE(sleeps, 3) << lines;
            EXPECT_LE(sleeps, 6) << lines;
        }
    }
}

TEST(WavThroughFront, DeliversTheFileAndThenNothing) {
    TempDir dir;
    wav_write(dir.file("t.wav"), 16000, 1, 16, ramp(5000));
    // Declared after dir, so it is destroyed before the temporary directory.
    WavSource source(dir.file("t.wav"));
    ASSERT_EQ(source.opened(), 1);
    std::vector<int16_t> all, out(kAudioMaxRead);
    double deadline = plat_now_seconds() + 30;
    while (all.size() < 5000 && plat_now_seconds() < deadline) {
        // A return of 0 may just mean that no chunk is ready yet, so the loop sleeps briefly and
        // retries until the deadline. Only the n samples delivered are appended.
        uint32_t n = audio_read(out.data(), kAudioMaxRead);
        all.insert(all.end(), out.begin(), out.begin() + n);
        if (n == 0) plat_sleep_ms(2);
    }
    // Must stop the test here after a timeout, or the loop below would index past the end of all.
    ASSERT_GE(all.size(), 5000u);
    for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(all[i], ramp_sample(i)) << i;
    // The last chunk is padded with zeros to 320; after it the source yields nothing.
    plat_sleep_ms(50);
    while (uint32_t n = audio_read(out.data(), kAudioMaxRead)) all.insert(all.end(), out.begin(), out.begin() + n);
    // 5000 samples fill 15 chunks and 200 of a sixteenth, so 16 * 320 = 5120 arrive in total, the
    // last 120 being padding.
    EXPECT_EQ(all.size(), 5120u);
    EXPECT_EQ(audio_active_count(), 1);  // the slot stays active at the end of the data
}

}  // namespace
