// The whole recognition path on the real runtime: a WAV through the capture front, the pipeline
// with the generated models, the intake and the transcript.
#include <atomic>
#include <ctime>
#include <regex>

#include "base/text_utf8.h"
#include "pipeline/pipeline_transcript.h"
#include "pipeline/pipeline_transcript_export.h"
#include "platform/platform.h"
#include "support/asr_fixture.h"
#include "support/pipeline_harness.h"
#include "support/subtitle_reader.h"

namespace {
struct Seen {
    std::string text;
    int is_final;
    int sentence_id;
    std::string stamp;
};

void collect(void* ctx, const LineUpdate* u, const char* stamp) {
    ((std::vector<Seen>*)ctx)->push_back({u->text, u->is_final, u->sentence_id, stamp});
}

// The transcript without the wall-clock start of each sentence (the system clock's, not the test's).
std::string without_wall_start(const std::string& transcript) {
    return std::regex_replace(transcript, std::regex(" \\| \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\|"), " |");
}

// A fixed local time in an hour of its own per test, so parallel tests never share a transcript.
int g_hour;
void fixed_clock(struct tm* local, int* millis) {
    *local = {};
    local->tm_year = 1990 - 1900;
    local->tm_mon = 0;
    local->tm_mday = 2;
    local->tm_hour = g_hour;
    *millis = 0;
}
// The recogniser with a count of the samples it was given.
std::atomic<uint64_t> g_accepted{0};
int counted_accept(void* handle, const int16_t* samples, uint32_t count, EngineError* err) {
    g_accepted += count;
    return kSherpaEngine.accept(handle, samples, count, err);
}
const AsrEngine kCountedEngine = {"sherpa-counted",   kSherpaEngine.open,  counted_accept,
                                  kSherpaEngine.poll, kSherpaEngine.reset, kSherpaEngine.reset_again,
                                  kSherpaEngine.close};
}  // namespace

class PipelineE2ETest : public AsrTest {
protected:
    void start(const std::vector<WavPiece>& pieces, int feed, const std::string& model, int hour,
               const char* engine = nullptr, int asr_lang = 1) {
        g_hour = hour;
        transcript_set_clock(fixed_clock);
        char key[24];
        transcript_hour_key(key, sizeof key);
        transcript_path_ = program_dir() + "/transcripts/" + key + ".txt";
        std::filesystem::remove(transcript_path_);
        wav_ = tmp_.file("in.wav");
        wav_write(wav_, 16000, 1, 16, wav_signal(16000, pieces));
        model_ = asr_model(model);
        punct_ = asr_model("punct");
        HarnessOptions o = {};
        o.wav_path = wav_.c_str();
        o.feed = feed;
        o.model_dir = model_.c_str();
        o.asr_lang = asr_lang;
        o.punct = 1;
        o.punct_dir = punct_.c_str();
        o.engine = engine;
        ASSERT_TRUE(harness_start(&o)) << log();
        harness_.on_update = collect;
        harness_.ctx = &seen_;
        ASSERT_TRUE(harness_run(&harness_, 120.0));
    }
    void TearDown() override {
        harness_stop();
        transcript_close();
        transcript_set_clock(nullptr);
        std::filesystem::remove(transcript_path_);
        AsrTest::TearDown();
    }
    // Everything taken, for failure messages.
    std::string trace() {
        std::string out;
        for (const Seen& s : seen_)
            out += std::to_string(s.sentence_id) + (s.is_final ? " final " : " partial ") + s.text + "\n";
        return out + log();
    }
    std::vector<Seen> finals_seen() {
        std::vector<Seen> out;
        for (const Seen& s : seen_)
            if (s.is_final) out.push_back(s);
        return out;
    }
    ScopedEnv fast_{"TQ_WAV_FAST", nullptr};
    ScopedEnv wav_path_{"TQ_WAV_PATH", nullptr};
    std::string wav_, model_, punct_, transcript_path_;
    PipelineHarness harness_ = {};
    std::vector<Seen> seen_;
};

TEST_F(PipelineE2ETest, BurstsBecomeNumberedPunctuatedFinalsInTheTranscript) {
    // The second burst starts on a 0.32 s decoding chunk (1.92 s), so both fill four chunks.
    start({{1.0, 440, 0.5}, {0.92, 0, 0}, {1.0, 440, 0.5}, {1.08, 0, 0}}, kFeedLockstep, "asr-a", 3);
    std::vector<Seen> f = finals_seen();
    ASSERT_EQ(f.size(), 2u) << log();
    EXPECT_EQ(f[0].text, "好好好好。");
    EXPECT_EQ(f[0].sentence_id, 1);
    EXPECT_EQ(f[1].text, "好好好好。");
    EXPECT_EQ(f[1].sentence_id, 2);
    // Partial lines come first, with the id of their sentence, and are never punctuated.
    ASSERT_FALSE(seen_.empty());
    EXPECT_EQ(seen_.front().is_final, 0) << trace();
    EXPECT_EQ(seen_.front().sentence_id, 1);
    int partials_of_2 = 0;
    for (const Seen& s : seen_) {
        if (s.is_final) continue;
        EXPECT_EQ(s.text.find("。"), std::string::npos);
        if (s.sentence_id == 2) ++partials_of_2;
    }
    EXPECT_GT(partials_of_2, 0) << trace();
    EXPECT_EQ(f[0].stamp, "1990-01-02 03:00:00.0000");
    // Each line carries where its burst lies in the audio.
    EXPECT_EQ(without_wall_start(read_file(transcript_path_)),
              "[1990-01-02 03:00:00.0000 | 0:00:00.000-0:00:01.000] 好好好好。\n"
              "[1990-01-02 03:00:00.0000 | 0:00:01.920-0:00:02.920] 好好好好。\n");
    EXPECT_TRUE(logged("[pipe] 启动：engine=sherpa-onnx"));
}

TEST_F(PipelineE2ETest, ShortBurstIsShownButNotTranslated) {
    // The noise filter measures an utterance in audio time, so the file need not be paced.
    // Model B writes a character per 40 ms. The 0.2 s burst's first text comes 60 ms after it
    // ended (decoding runs in 0.32 s chunks), when the smoothed level has already fallen below
    // -55 dB; it is still judged by its sound, shown, and with its final 0.64 s later too short
    // to translate.
    start({{1.0, 440, 0.5}, {1.0, 0, 0}, {0.2, 440, 0.5}, {1.3, 0, 0}}, kFeedLockstep, "asr-b", 4);
    std::vector<Seen> f = finals_seen();
    ASSERT_EQ(f.size(), 2u) << log();
    EXPECT_EQ(f[0].sentence_id, 1);
    EXPECT_EQ(f[1].sentence_id, 2);
    EXPECT_GE(text_count_chars(f[1].text.c_str()), 2u);
    EXPECT_TRUE(logged("[asr] final " + f[0].text + "（")) << log();
    EXPECT_TRUE(logged("字）：" + f[1].text)) << log();
    EXPECT_TRUE(logged("[asr] 丢弃噪声结果（0.")) << log();
    EXPECT_FALSE(logged("丢弃静音段结果")) << log();
    // Only the first sentence was queued for translation.
    RecognitionState* s = pipeline_state();
    std::lock_guard<std::mutex> g(s->lock);
    EXPECT_EQ(s->jobs_write, 1);
    EXPECT_EQ(s->jobs[0].sentence_id, 1);
    EXPECT_EQ(std::string(s->jobs[0].text), f[0].text);
    // Both lines reach the transcript.
    std::string transcript = read_file(transcript_path_);
    EXPECT_NE(transcript.find("] " + f[0].text + "\n"), std::string::npos);
    EXPECT_NE(transcript.find("] " + f[1].text + "\n"), std::string::npos);
}

TEST_F(PipelineE2ETest, UtteranceEndedWithoutFinalEndsItsSegment) {
    // Model A hears the 0.2 s burst as one "好", which the recogniser drops at its endpoint
    // without a final. The next burst is a sentence of its own, measured from its own start.
    start({{0.2, 440, 0.5}, {1.72, 0, 0}, {1.0, 440, 0.5}, {1.08, 0, 0}}, kFeedLockstep, "asr-a", 6);
    std::vector<Seen> f = finals_seen();
    ASSERT_EQ(f.size(), 1u) << trace();
    EXPECT_EQ(f[0].sentence_id, 2) << trace();
    EXPECT_EQ(seen_.front().sentence_id, 1) << trace();
    EXPECT_TRUE(logged("[asr] final " + f[0].text + "（1.")) << log();
    RecognitionState* s = pipeline_state();
    std::lock_guard<std::mutex> g(s->lock);
    EXPECT_EQ(s->jobs_write, 1);
    EXPECT_EQ(s->jobs[0].sentence_id, 2);
}

TEST_F(PipelineE2ETest, QuietBurstIsDroppedAsSilence) {
    // The sensitive model hears a -60 dBFS tone, but the pipeline's level filter drops it;
    // the loud burst after it is the second utterance.
    start({{1.0, 440, 0.001}, {0.92, 0, 0}, {1.0, 440, 0.5}, {1.08, 0, 0}}, kFeedLockstep, "asr-quiet", 5);
    EXPECT_TRUE(logged("[asr] 丢弃静音段结果（峰值 -6")) << log();
    EXPECT_TRUE(logged("dB）：好好好好")) << log();
    ASSERT_FALSE(seen_.empty());
    for (const Seen& s : seen_) EXPECT_EQ(s.sentence_id, 2) << s.text;
    EXPECT_EQ(finals_seen().size(), 1u);
    EXPECT_EQ(without_wall_start(read_file(transcript_path_)),
              "[1990-01-02 05:00:00.0000 | 0:00:01.920-0:00:02.920] 好好好好。\n");
}

TEST_F(PipelineE2ETest, SilenceGateLeavesTheTextAsTheUngatedRecogniserHearsIt) {
    // Sentences between pauses of different lengths, each led in by a -60 dBFS tone that lies
    // under the gate's level but that this model hears, as it would the soft start of a syllable:
    // only the pre-roll brings it to the recogniser. One sentence murmurs at that level in its
    // middle for longer than the gate waits: the recogniser is still writing text, so the gate
    // must stay open. Fed straight to the engine, every chunk decoded, the same file gives the
    // texts the pipeline must give with its gate. Greedy search (the bilingual mode) makes each
    // token depend on its own frames only.
    std::vector<WavPiece> pieces = {{2.3, 0, 0}};
    const struct {
        double lead_in, sound, freq, murmur, pause;
    } sentences[] = {
        {0.30, 1.00, 440, 0, 2.50}, {0.25, 1.30, 600, 0, 3.10},    {0.18, 0.90, 500, 0, 1.70},
        {0.30, 1.55, 440, 0, 4.45}, {0.12, 1.20, 700, 2.60, 6.00}, {0.28, 1.05, 440, 0, 2.05},
    };
    for (const auto& t : sentences) {
        pieces.push_back({t.lead_in, t.freq, 0.001});
        pieces.push_back({t.sound, t.freq, 0.5});
        if (t.murmur > 0) pieces.push_back({t.murmur, t.freq, 0.001}), pieces.push_back({t.sound, t.freq, 0.5});
        pieces.push_back({t.pause, 0, 0});
    }
    g_accepted = 0;
    asr_register(&kCountedEngine);
    start(pieces, kFeedLockstep, "asr-quiet", 7, kCountedEngine.name, 3);
    std::vector<std::string> gated;
    for (const Seen& f : finals_seen()) gated.push_back(f.text);

    std::vector<float> signal = wav_signal(16000, pieces);
    AsrOpenOptions options = {"bilingual", 1};
    void* inst = nullptr;
    EngineError err = {};
    ASSERT_EQ(kSherpaEngine.open(&inst, &options, &err), kOk) << err.message;
    std::vector<std::string> ungated = finals(feed(inst, signal));
    kSherpaEngine.close(&inst);

    ASSERT_EQ(ungated.size(), std::size(sentences)) << trace();
    EXPECT_EQ(gated, ungated) << trace();
    // The gate did close: of the 22 s of pauses the recogniser heard about a third.
    double heard_s = (double)g_accepted.load() / 16000.0, file_s = (double)signal.size() / 16000.0;
    EXPECT_LT(heard_s, file_s - 10.0) << heard_s << " s of " << file_s;
}

TEST_F(PipelineE2ETest, ExportedCuesLieOnTheBurstsThatWerePlayed) {
    // Bursts of uneven lengths that start and end off the decoding chunks, with pauses long enough
    // for the silence gate to close between them.
    std::vector<WavPiece> pieces = {{1.5, 0, 0}, {1.3, 440, 0.5}, {2.2, 0, 0}, {0.9, 440, 0.5},
                                    {1.7, 0, 0}, {1.6, 440, 0.5}, {1.5, 0, 0}};
    start(pieces, kFeedLockstep, "asr-a", 8);
    std::vector<std::pair<int64_t, int64_t>> bursts;
    double t = 0;
    for (const WavPiece& p : pieces) {
        if (p.amplitude > 0) bursts.push_back({(int64_t)(t * 1000 + 0.5), (int64_t)((t + p.seconds) * 1000 + 0.5)});
        t += p.seconds;
    }
    std::vector<Seen> f = finals_seen();
    ASSERT_EQ(f.size(), bursts.size()) << trace();
    const char* files[] = {transcript_path_.c_str()};
    for (int format : {kSubtitleSrt, kSubtitleVtt}) {
        std::string out = tmp_.file(format == kSubtitleSrt ? "session.srt" : "session.vtt"), error;
        TranscriptExportSummary sum{};
        ASSERT_EQ(transcript_export_write(files, 1, "1990-01-02 08:00:00.0000", format, out.c_str(), &sum), kOk);
        std::vector<SubtitleCue> cues;
        ASSERT_TRUE(subtitle_read(read_file(out), format == kSubtitleVtt, &cues, &error)) << error;
        ASSERT_EQ(cues.size(), bursts.size()) << read_file(out);
        for (size_t i = 0; i < cues.size(); ++i) {
            EXPECT_NEAR((double)cues[i].start_ms, (double)bursts[i].first, 100.0) << "cue " << i + 1;
            EXPECT_NEAR((double)cues[i].end_ms, (double)bursts[i].second, 100.0) << "cue " << i + 1;
            EXPECT_EQ(cues[i].lines, std::vector<std::string>{f[i].text}) << "cue " << i + 1;
        }
    }
}
