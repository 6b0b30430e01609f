// Partial and final texts of the "sherpa-onnx" engine on the generated transducers.
#include "support/asr_fixture.h"

namespace {
constexpr double kLoud = 0.5;
std::vector<float> tone(double s, double amplitude = kLoud) { return wav_signal(16000, {{s, 440, amplitude}}); }
std::vector<float> silence(double s) { return wav_signal(16000, {{s, 0, 0}}); }
std::vector<float> cat(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
}  // namespace

class EngineDecodeTest : public AsrTest {
protected:
    void* open_model(const std::string& model, int punctuation) {
        ScopedEnv zh("TQ_MODEL_ZH", asr_model(model).c_str());
        ScopedEnv dir("TQ_PUNCT_DIR", asr_model("punct").c_str());
        void* handle = nullptr;
        EngineError err = {};
        AsrOpenOptions options = {"zh", punctuation};
        EXPECT_EQ(kSherpaEngine.open(&handle, &options, &err), kOk) << err.message;
        return handle;
    }
};

TEST_F(EngineDecodeTest, TwoUtterancesGivePartialsThenPunctuatedFinals) {
    void* inst = open_model("asr-a", 1);
    ASSERT_NE(inst, nullptr);
    auto heard = feed(inst, cat({tone(1.0), silence(1.0), tone(1.0), silence(1.0)}));
    // The second tone starts 0.08 s into a 0.32 s chunk, so it fills three.
    EXPECT_EQ(finals(heard), (std::vector<std::string>{"好好好好。", "好好好。"}));
    // Partials grow one character at a time; an unchanged text is not returned again.
    std::vector<std::string> partials;
    for (const Heard& h : heard) {
        if (h.is_final) break;
        partials.push_back(h.text);
        EXPECT_EQ(h.lang, "zh");
    }
    EXPECT_EQ(partials, (std::vector<std::string>{"好", "好好", "好好好", "好好好好"}));
    EXPECT_TRUE(logged("[asr] 标点 +"));
    kSherpaEngine.close(&inst);
}

TEST_F(EngineDecodeTest, LongUtteranceIsReadWhole) {
    void* inst = open_model("asr-b", 0);
    // One "好" (3 bytes) per 40 ms of tone: 7.5 s make well over 511 bytes, and stay below the
    // 8 s utterance rule.
    auto heard = feed(inst, cat({tone(7.5), silence(1.0)}));
    std::vector<std::string> said = finals(heard);
    ASSERT_EQ(said.size(), 1u);
    std::string whole;
    while (whole.size() < said[0].size()) whole += "好";
    EXPECT_GE(said[0].size(), 540u);
    EXPECT_TRUE(said[0] == whole) << said[0].size() << " bytes, not all whole characters";
    // The partials grew to the same length on the way.
    size_t longest = 0;
    for (const Heard& h : heard)
        if (!h.is_final) longest = std::max(longest, h.text.size());
    EXPECT_EQ(longest, said[0].size());
    kSherpaEngine.close(&inst);
}

TEST_F(EngineDecodeTest, AudioTimeIsCounted) {
    void* inst = open_model("asr-a", 0);
    auto heard = feed(inst, cat({tone(1.0), silence(1.0)}));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(finals(heard), std::vector<std::string>{"好好好好"});  // punctuation off
    EXPECT_EQ(heard.back().audio_ms % 20, 0u);
    EXPECT_GE(heard.back().audio_ms, 1600u);
    EXPECT_EQ(((RecognizerInstance*)inst)->audio_ms, 2000u);
    kSherpaEngine.close(&inst);
}

TEST_F(EngineDecodeTest, SingleCharacterUtteranceIsDroppedAndStreamsReset) {
    void* inst = open_model("asr-a", 0);
    // 0.3 s of tone yields one "好"; its endpoint gives nothing and the next utterance starts clean.
    auto heard = feed(inst, cat({tone(0.3), silence(1.62), tone(1.0), silence(1.0)}));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().text, "好");
    EXPECT_EQ(heard.front().is_final, 0);
    EXPECT_EQ(finals(heard), std::vector<std::string>{"好好好好"});
    kSherpaEngine.close(&inst);
}

TEST_F(EngineDecodeTest, LongSilenceBeforeSpeechDoesNotCutTheUtterance) {
    void* inst = open_model("asr-a", 0);
    // Starts on a chunk boundary (29 x 0.32 s), so the tone fills four chunks.
    auto heard = feed(inst, cat({silence(9.28), tone(1.0), silence(1.0)}));
    EXPECT_EQ(finals(heard), std::vector<std::string>{"好好好好"});
    kSherpaEngine.close(&inst);
}

TEST_F(EngineDecodeTest, ResetForgetsTheUtterance) {
    void* inst = open_model("asr-a", 0);
    auto first = feed(inst, tone(0.7));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back().text, "好好");
    kSherpaEngine.reset(inst);
    EXPECT_STREQ(((RecognizerInstance*)inst)->last_partial, "");
    auto heard = feed(inst, cat({tone(0.7), silence(1.0)}));
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().text, "好");  // not "好好好": the earlier text is gone
    kSherpaEngine.close(&inst);
}

TEST_F(EngineDecodeTest, BadArguments) {
    void* inst = open_model("asr-a", 0);
    int16_t samples[320] = {};
    EngineError err = {};
    AsrResult r;
    EXPECT_EQ(kSherpaEngine.accept(nullptr, samples, 320, &err), kErrArgs);
    EXPECT_EQ(kSherpaEngine.accept(inst, nullptr, 320, &err), kErrArgs);
    EXPECT_EQ(kSherpaEngine.accept(inst, samples, 0, &err), kErrArgs);
    EXPECT_EQ(kSherpaEngine.accept(inst, samples, 16001, &err), kErrArgs);
    EXPECT_EQ(kSherpaEngine.poll(nullptr, &r), kErrArgs);
    EXPECT_EQ(kSherpaEngine.poll(inst, &r), kErrNothingNew);
    kSherpaEngine.close(&inst);
    kSherpaEngine.close(&inst);  // a second close of the nulled handle does nothing
}

TEST_F(EngineDecodeTest, DualModelsSwitchOnSmoothedScores) {
    ScopedEnv mode("TQ_ASR_MODE", "auto_dual");
    ScopedEnv en("TQ_MODEL_EN", asr_model("asr-b").c_str());
    void* inst = open_model("asr-a", 0);
    ASSERT_EQ(((RecognizerInstance*)inst)->model_count, 2);
    // Model A writes a few characters, model B many: A starts (both scores 0), then B's
    // smoothed score beats A's by the margin and B takes over.
    auto heard = feed(inst, cat({tone(1.0), silence(1.0), tone(1.0), silence(1.0)}));
    std::vector<std::string> langs;
    for (const Heard& h : heard)
        if (h.is_final) langs.push_back(h.lang);
    EXPECT_EQ(langs, (std::vector<std::string>{"zh", "en"}));
    auto* state = (RecognizerInstance*)inst;
    EXPECT_GT(state->dual_score[1], state->dual_score[0] * 1.4f + 0.05f);
    EXPECT_EQ(state->chosen, 1);
    kSherpaEngine.close(&inst);
}

TEST_F(EngineDecodeTest, ModelThatFailsInsideTheRuntimeIsRetired) {
    void* inst = open_model("broken/encoder-fails-at-run", 0);
    ASSERT_NE(inst, nullptr);
    auto heard = feed(inst, cat({tone(1.0), silence(1.0)}));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(((RecognizerInstance*)inst)->models[0].failed, 1);
    EXPECT_TRUE(logged("[asr] 运行时库在解码时抛出异常，停用 zh 模型")) << log();
    kSherpaEngine.reset(inst);
    kSherpaEngine.close(&inst);
}
