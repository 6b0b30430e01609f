// Look-alikes of the public models (their metadata, tensor names, state tensors and token format,
// generated with tiny weights) pass the pre-flight and decode through the real runtime.
#include "asr/model_check.h"
#include "support/asr_fixture.h"

namespace {
struct PublicModel {
    const char* folder;
    const char* mode;
    const char* env;
    const char* final_text;  // the final of one second of tone, punctuated
};
// The English model writes "▁HELLO" pieces, which come back as words in sentence case.
constexpr PublicModel kPublic[] = {
    {"public/bilingual-zh-en", "bilingual", "TQ_MODEL_DIR", "好好好好。"},
    {"public/zh-14M", "zh", "TQ_MODEL_ZH", "好好好好。"},
    {"public/en-20M", "en", "TQ_MODEL_EN", "Hello，hello，hello，hello。"},
};
}  // namespace

class PublicModelsTest : public AsrTest {};

TEST_F(PublicModelsTest, PreflightAcceptsThem) {
    char why[512] = "";
    for (const PublicModel& m : kPublic) {
        std::string dir = asr_model(m.folder);
        EXPECT_TRUE(model_check_transducer(
            (dir + "/encoder-epoch-99-avg-1.int8.onnx").c_str(), (dir + "/decoder-epoch-99-avg-1.onnx").c_str(),
            (dir + "/joiner-epoch-99-avg-1.int8.onnx").c_str(), (dir + "/tokens.txt").c_str(), why, sizeof why))
            << m.folder << ": " << why;
    }
    EXPECT_TRUE(model_check_punct(asr_model("public/punct/model.int8.onnx").c_str(), why, sizeof why)) << why;
}

TEST_F(PublicModelsTest, DecodeAndPunctuateThroughTheRuntime) {
    ScopedEnv punct("TQ_PUNCT_DIR", asr_model("public/punct").c_str());
    std::vector<float> signal = wav_signal(16000, {{1.0, 440, 0.5}, {1.0, 0, 0}});
    for (const PublicModel& m : kPublic) {
        SCOPED_TRACE(m.folder);
        ScopedEnv mode("TQ_ASR_MODE", m.mode);
        ScopedEnv dir(m.env, asr_model(m.folder).c_str());
        void* inst = nullptr;
        EngineError err = {};
        AsrOpenOptions options = {"auto", 1};
        ASSERT_EQ(kSherpaEngine.open(&inst, &options, &err), kOk) << err.message << "\n" << log();
        ASSERT_NE(((RecognizerInstance*)inst)->punct, nullptr) << log();
        EXPECT_EQ(finals(feed(inst, signal)), std::vector<std::string>{m.final_text});
        kSherpaEngine.close(&inst);
    }
}
