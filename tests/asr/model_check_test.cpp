// Malformed model folders would end the process inside sherpa-onnx; they are refused first.
#include "support/asr_fixture.h"

class ModelCheckTest : public AsrTest {};

TEST_F(ModelCheckTest, BrokenRecogniserFoldersAreRefused) {
    struct Case {
        const char* folder;
        const char* reason;
    } cases[] = {
        {"encoder-no-model-type", "encoder-epoch-99-avg-1.int8.onnx: 缺少元数据 model_type"},
        {"encoder-unknown-model-type", "未知的 model_type rnnt9"},
        {"encoder-missing-key", "缺少元数据 rnn_hidden_size"},
        {"encoder-not-onnx", "encoder-epoch-99-avg-1.int8.onnx: 不是"},
        {"encoder-zero-T", "元数据 T 的值无效：0"},
        {"encoder-negative-chunk", "元数据 decode_chunk_len 的值无效：-1"},
        {"encoder-T-mismatch", "输入为每块 32 帧，与元数据 T=16 不符"},
        {"decoder-zero-vocab", "decoder-epoch-99-avg-1.int8.onnx: 元数据 vocab_size 的值无效：0"},
        {"decoder-two-outputs", "decoder-epoch-99-avg-1.int8.onnx: 输出有 2 个（应为 1 个）"},
        {"decoder-missing-key", "缺少元数据 context_size"},
        {"joiner-truncated", "joiner-epoch-99-avg-1.int8.onnx: 不是完整的 ONNX 模型"},
        {"tokens-three-fields", "tokens.txt: 第 2 行超过两个字段"},
    };
    ScopedEnv mode("TQ_ASR_MODE", "zh");
    for (const Case& c : cases) {
        std::string folder = asr_model(std::string("broken/") + c.folder);
        ScopedEnv zh("TQ_MODEL_ZH", folder.c_str());
        void* inst = nullptr;
        EngineError err = {};
        AsrOpenOptions options = {"auto", 0};
        EXPECT_EQ(kSherpaEngine.open(&inst, &options, &err), kErrBadFile) << c.folder;
        EXPECT_EQ(inst, nullptr);
        EXPECT_EQ(std::string(err.message), "识别器创建失败：" + folder);
        EXPECT_TRUE(logged(std::string("[asr] 模型文件有误（") + folder + "）：")) << c.folder;
        EXPECT_TRUE(logged(c.reason)) << c.folder << "\n" << log();
    }
}

TEST_F(ModelCheckTest, BrokenPunctuationModelsAreRefused) {
    struct Case {
        const char* folder;
        const char* reason;
    } cases[] = {
        {"punct-no-unk-symbol", "model.onnx: 缺少元数据 unk_symbol"},
        {"punct-no-full-stop", "model.onnx: punctuations 里没有“。”"},
        {"punct-no-comma", "model.onnx: punctuations 里没有“，”"},
        {"punct-no-question", "model.onnx: punctuations 里没有“？”"},
        {"punct-no-pause", "model.onnx: punctuations 里没有“、”"},
        {"punct-no-underline", "model.onnx: punctuations 里没有“_”"},
        {"punct-unk-not-a-token", "model.onnx: unk_symbol <un 不在 tokens 里"},
        {"punct-vocab-size", "model.onnx: tokens 有 2 个，vocab_size 为 6"},
        {"punct-int64-ids", "model.onnx: 第 1 个输入不是 int32"},
        {"punct-int64-length", "model.onnx: 第 2 个输入不是 int32"},
        {"punct-rank-2-output", "model.onnx: 输出应为 [N, T, 标点类数] 三维且类数固定"},
        {"punct-open-classes", "model.onnx: 输出应为 [N, T, 标点类数] 三维且类数固定"},
        {"punct-not-onnx", "model.onnx: 不是完整的 ONNX 模型"},
    };
    ScopedEnv zh("TQ_MODEL_ZH", asr_model("asr-a").c_str());
    for (const Case& c : cases) {
        std::string folder = asr_model(std::string("broken/") + c.folder);
        ScopedEnv dir("TQ_PUNCT_DIR", folder.c_str());
        void* handle = nullptr;
        EngineError err = {};
        AsrOpenOptions options = {"zh", 1};
        ASSERT_EQ(kSherpaEngine.open(&handle, &options, &err), kOk) << err.message;
        auto* inst = (RecognizerInstance*)handle;
        EXPECT_EQ(inst->punct, nullptr);
        EXPECT_EQ(inst->punct_enabled, 0);
        EXPECT_TRUE(logged("[asr] 标点模型加载失败：" + folder + "/model.onnx")) << c.folder;
        EXPECT_TRUE(logged(c.reason)) << c.folder << "\n" << log();
        kSherpaEngine.close(&handle);
        EXPECT_EQ(handle, nullptr);
    }
}
