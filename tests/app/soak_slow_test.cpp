// An hour of speech-like bursts through the whole path, played fast: capture front, recogniser,
// punctuation, translation, and the program's main tick taking it all into the history and the
// transcript. Nothing the recogniser finished may go missing or arrive twice over the hour.
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "app/app.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"
#include "support/asr_fixture.h"
#include "support/mt_test_util.h"
#include "support/pipeline_harness.h"

namespace {

constexpr double kSoakSeconds = 3600;

// Every stamp is new: a translation line can be told apart by the stamp of its sentence.
int g_stamps = 0;
void counting_clock(struct tm* local, int* millis) {
    int n = g_stamps++;
    *local = {};
    local->tm_year = 1990 - 1900;
    local->tm_mday = 3;
    local->tm_hour = 7;
    local->tm_min = n / 600000 % 60;
    local->tm_sec = n / 10000 % 60;
    *millis = n % 10000;
}

// Bursts of 0.9 to 2.3 s between pauses of 1.0 to 2.4 s (a fixed pseudo-random sequence), at
// levels a talk or a video has.
std::vector<WavPiece> speech_like(double seconds) {
    std::vector<WavPiece> pieces;
    uint32_t x = 12345;
    auto next = [&x](double lo, double hi) {
        x = x * 1664525u + 1013904223u;
        return lo + (hi - lo) * (x >> 8) / (double)(1u << 24);
    };
    for (double t = 0; t < seconds;) {
        double on = next(0.9, 2.3), off = next(1.0, 2.4);
        pieces.push_back({on, next(300, 900), next(0.2, 0.6)});
        pieces.push_back({off, 0, 0});
        t += on + off;
    }
    return pieces;
}

void tick(void* app) {
    OverlayPointer outside{};
    app_tick_at(static_cast<App*>(app), 0.005f, &outside);
}

// The lines the recogniser finished, from the log: those queued for translation and those too
// short to translate, in the order they were published.
struct Finished {
    std::vector<std::string> texts;
    std::set<size_t> translated;  // indexes into texts
};
Finished finished_from_log(const std::string& log) {
    Finished f;
    std::istringstream lines(log);
    std::string line;
    const std::string queued = "[asr] final ", shown = "[asr] 丢弃噪声结果（";
    while (std::getline(lines, line)) {
        size_t at = line.find(queued);
        if (at != std::string::npos) {
            size_t from = at + queued.size();
            f.translated.insert(f.texts.size());
            f.texts.push_back(line.substr(from, line.find("（", from) - from));
            continue;
        }
        at = line.find(shown);
        if (at != std::string::npos) f.texts.push_back(line.substr(line.find("：", at) + std::string("：").size()));
    }
    return f;
}

class SoakTest : public AsrTest {
protected:
    void TearDown() override {
        harness_stop();
        transcript_close();
        transcript_set_clock(nullptr);
        AsrTest::TearDown();
    }
    TempDir mt_;
    ScopedEnv mt_dir_{"TQ_MT_DIR", mt_.path().c_str()};
    ScopedEnv fast_{"TQ_WAV_FAST", nullptr};
    ScopedEnv wav_path_{"TQ_WAV_PATH", nullptr};
};

TEST_F(SoakTest, AnHourOfSpeechKeepsEverySentenceAndItsTranslation) {
    mt_make_root(mt_.path(), "word", "word");
    g_stamps = 0;
    transcript_set_clock(counting_clock);
    char key[24];
    transcript_hour_key(key, sizeof key);
    std::string transcript = program_dir() + "/transcripts/" + key + ".txt";
    std::filesystem::remove(transcript);
    std::string wav = tmp_.file("hour.wav");
    wav_write(wav, 16000, 1, 16, wav_signal(16000, speech_like(kSoakSeconds)));
    std::string model = asr_model("asr-a"), punct = asr_model("punct");
    HarnessOptions o = {};
    o.wav_path = wav.c_str();
    o.feed = kFeedTranslated;
    o.model_dir = model.c_str();
    o.asr_lang = 1;
    o.punct = 1;
    o.punct_dir = punct.c_str();
    o.translate = 1;
    ASSERT_TRUE(harness_start(&o)) << log();
    auto app = std::make_unique<App>();
    app_defaults(app.get());
    app->recognition_running = 1;
    app->config.translate = 1;
    PipelineHarness h = {};
    h.intake = tick;
    h.ctx = app.get();
    ASSERT_TRUE(harness_run(&h, 600.0)) << log();
    Finished done = finished_from_log(log());
    // The last translation may still be on its way.
    for (int i = 0; i < 200 && count_of(read_file(transcript), "   -> ") < (int)done.translated.size(); ++i) {
        plat_sleep_ms(10);
        tick(app.get());
    }
    harness_stop();
    transcript_close();

    ASSERT_GT(done.texts.size(), 1000u) << "far fewer sentences than an hour of bursts holds";
    // Each finished sentence is one line of the transcript, in order; each one that was queued
    // for translation has exactly one translation line with its stamp (later sentences may come
    // between the two); no other line appears.
    std::istringstream lines(read_file(transcript));
    std::string line;
    std::map<std::string, size_t> sentence_of_stamp;
    std::set<size_t> translated;
    size_t next = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line[0], '[') << line;
        std::string stamp = line.substr(0, line.find("] ") + 1), rest = line.substr(stamp.size() + 1);
        if (rest.compare(0, 5, "  -> ") == 0) {
            auto it = sentence_of_stamp.find(stamp);
            ASSERT_NE(it, sentence_of_stamp.end()) << "a translation before its sentence: " << line;
            EXPECT_TRUE(done.translated.count(it->second)) << "a translation of an untranslated line: " << line;
            EXPECT_TRUE(translated.insert(it->second).second) << "translated twice: " << line;
            EXPECT_GT(rest.size(), 5u) << line;
            continue;
        }
        ASSERT_LT(next, done.texts.size()) << "a line no sentence gave: " << line;
        ASSERT_EQ(rest, done.texts[next]) << "sentence " << next + 1;
        EXPECT_TRUE(sentence_of_stamp.emplace(stamp, next).second) << "a stamp used twice: " << line;
        ++next;
    }
    EXPECT_EQ(next, done.texts.size()) << "sentences missing from the transcript";
    EXPECT_EQ(translated, done.translated) << "translations missing";
    printf("[soak] %zu sentences, %zu translated\n", done.texts.size(), translated.size());
}

}  // namespace
