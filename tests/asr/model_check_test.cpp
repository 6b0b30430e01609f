// Malformed model folders would end the process inside sherpa-onnx; they are refused first.
#include "asr/model_check.h"
#include "support/asr_fixture.h"

// Feeds damaged models to the checks in two ways: through the engine's open, with the folder named
// by an environment variable, and by calling the check functions directly. A bad recogniser model
// makes the open fail, while a bad punctuation model only leaves punctuation off. The engine tests
// look for the reason in the log, and the direct tests compare its whole text in both languages.
// Most damaged folders are generated beforehand; the last test makes its own by replacing bytes in
// a good model.
class ModelCheckTest : public AsrTest {
protected:
    // A copy of generated model file `model` with the one occurrence of `from` (serialized metadata)
    // replaced.
    std::string patched(const std::string& model, const std::string& from, const std::string& to) {
        std::string bytes = read_file(asr_model(model));
        size_t at = bytes.find(from);
        EXPECT_NE(at, std::string::npos) << model;
        // A second match would leave it open which entry was changed. If the first search failed,
        // at + 1 wraps round to 0 and this check simply repeats that search.
        EXPECT_EQ(bytes.find(from, at + 1), std::string::npos) << model;
        // The replacement may differ in length, but no length field is adjusted here. A caller
        // that changes the size must include the length bytes in its own texts. Replacing at npos
        // would throw, hence the condition.
        if (at != std::string::npos) bytes.replace(at, from.size(), to);
        // Each call overwrites the same file, so a returned path is good only until the next call.
        // Expected reasons start with this name.
        std::string path = tmp_.file("patched.onnx");
        write_file(path, bytes);
        return path;
    }
};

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
    // Forces the single Chinese model, so the folder under test is the only one opened and no
    // other model can stand in for it.
    ScopedEnv mode("TQ_ASR_MODE", "zh");
    for (const Case& c : cases) {
        std::string folder = asr_model(std::string("broken/") + c.folder);
        ScopedEnv zh("TQ_MODEL_ZH", folder.c_str());
        void* inst = nullptr;
        EngineError err = {};
        AsrOpenOptions options = {"auto", 0};
        EXPECT_EQ(kSherpaEngine.open(&inst, &options, &err), kErrBadFile) << c.folder;
        // A refused open leaves the handle null, so there is nothing to close.
        EXPECT_EQ(inst, nullptr);
        // The caller's message names only the folder; the exact reason goes to the log, which the
        // next two lines search.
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
    // The recogniser is a good one, so whatever goes wrong below comes from the punctuation
    // folder.
    ScopedEnv zh("TQ_MODEL_ZH", asr_model("asr-a").c_str());
    for (const Case& c : cases) {
        std::string folder = asr_model(std::string("broken/") + c.folder);
        ScopedEnv dir("TQ_PUNCT_DIR", folder.c_str());
        void* handle = nullptr;
        EngineError err = {};
        AsrOpenOptions options = {"zh", 1};
        // Punctuation is optional: the open succeeds although its model is refused. This is an
        // ASSERT because the handle is dereferenced next.
        ASSERT_EQ(kSherpaEngine.open(&handle, &options, &err), kOk) << err.message;
        auto* inst = (RecognizerInstance*)handle;
        EXPECT_EQ(inst->punct, nullptr);
        // The options asked for punctuation with 1; the refused model turned the flag back to 0.
        EXPECT_EQ(inst->punct_enabled, 0);
        EXPECT_TRUE(logged("[asr] 标点模型加载失败：" + folder + "/model.onnx")) << c.folder;
        EXPECT_TRUE(logged(c.reason)) << c.folder << "\n" << log();
        // Closing must also work for an instance whose punctuation model was never loaded.
        kSherpaEngine.close(&handle);
        EXPECT_EQ(handle, nullptr);
    }
}

// A refusal is kept as a text of the tables: the interface words it in English, while the log line
// the engine writes keeps the Chinese words above.
TEST_F(ModelCheckTest, ReasonsReadEnglishForTheInterface) {
    struct Case {
        const char* folder;
        const char* en;
    } cases[] = {
        {"encoder-no-model-type", "encoder-epoch-99-avg-1.int8.onnx: metadata model_type is missing"},
        {"encoder-unknown-model-type", "encoder-epoch-99-avg-1.int8.onnx: unknown model_type rnnt9"},
        {"encoder-zero-T", "encoder-epoch-99-avg-1.int8.onnx: metadata T has an invalid value: 0"},
        {"encoder-T-mismatch",
         "encoder-epoch-99-avg-1.int8.onnx: frames a chunk: 32 in the input, T=16 in the metadata"},
        {"decoder-two-outputs", "decoder-epoch-99-avg-1.int8.onnx: outputs: 2 (should be 1)"},
        {"joiner-truncated", "joiner-epoch-99-avg-1.int8.onnx: not a complete ONNX model"},
        {"tokens-three-fields", "tokens.txt: line 2 has more than two fields"},
        {"punct-no-full-stop", "model.onnx: punctuations lacks “。”"},
        {"punct-unk-not-a-token", "model.onnx: unk_symbol <un is not among the tokens"},
        {"punct-vocab-size", "model.onnx: token count 2, vocab_size 6"},
        {"punct-int64-length", "model.onnx: input 2 is not int32"},
        {"punct-rank-2-output", "model.onnx: the output should be [N, T, classes] with a fixed class count"},
    };
    for (const Case& c : cases) {
        std::string dir = asr_model(std::string("broken/") + c.folder) + "/";
        std::string enc = dir + "encoder-epoch-99-avg-1.int8.onnx", dec = dir + "decoder-epoch-99-avg-1.int8.onnx",
                    join = dir + "joiner-epoch-99-avg-1.int8.onnx", tokens = dir + "tokens.txt",
                    punct = dir + "model.onnx";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It decides which of the two checks gets the paths.
        bool is_punct = std::string(c.folder).rfind("punct-", 0) == 0;
        UiWhy why;
        // This overload fills a UiWhy, which is not tied to a language; the one used further down
        // writes finished text.
        bool ok = is_punct ? model_check_punct(punct.c_str(), &why)
                           : model_check_transducer(enc.c_str(), dec.c_str(), join.c_str(), tokens.c_str(), &why);
        EXPECT_FALSE(ok) << c.folder;
        char en[512], zh[512], logged_zh[512];
        ui_why_format(&why, kUiLangEn, en, sizeof en);
        // The same reason is formatted a second time without running the check again, so both
        // texts describe one refusal.
        ui_why_format(&why, kUiLangZh, zh, sizeof zh);
        EXPECT_STREQ(en, c.en) << c.folder;
        // The log's wording is the Chinese one, whatever the interface shows.
        ui_set_lang(kUiLangEn);
        if (is_punct)
            model_check_punct(punct.c_str(), logged_zh, sizeof logged_zh);
        else
            model_check_transducer(enc.c_str(), dec.c_str(), join.c_str(), tokens.c_str(), logged_zh, sizeof logged_zh);
        // The language is a setting shared beyond this loop, so Chinese is put back before the
        // next case.
        ui_set_lang(kUiLangZh);
        EXPECT_STREQ(logged_zh, zh) << c.folder;
    }
}

// The rules that compare two metadata values, on models where those values differ: the encoder's
// frame count is held against T (not decode_chunk_len), and the unknown-word symbol is looked for
// among the tokens (not the punctuation classes).
TEST_F(ModelCheckTest, RulesTellTheMetadataValuesApart) {
    // Each pattern ends with the value's length byte, 2, so "32" can become "16" without touching
    // any length. The length byte in front of T keeps the pattern from matching a longer key that
    // ends in T.
    const std::string T = std::string("\x01T\x12\x02", 4), chunk = std::string("decode_chunk_len\x12\x02", 18);
    const std::string asr = asr_model("asr-a") + "/";
    // The encoder input has 32 frames. With chunk 16 and T 32 the model passes, since T agrees;
    // with chunk 32 and T 16 it is refused although the chunk length agrees. For the lstm2 row the
    // entry grows from 18 bytes (2 + 10 + 2 + 4) to 19, so its length goes from \x12 to \x13 and
    // the value's from 4 to 5.
    struct Case {
        const char* what;
        std::string file, from, to;
        const char* why;  // "" = passes (the copy is named patched.onnx)
    } cases[] = {
        {"chunk 16, T 32", "asr-a/encoder-epoch-99-avg-1.int8.onnx", chunk + "32", chunk + "16", ""},
        {"chunk 32, T 16", "asr-a/encoder-epoch-99-avg-1.int8.onnx", T + "32", T + "16",
         "patched.onnx: 输入为每块 32 帧，与元数据 T=16 不符"},
        // A type is matched whole, not by a known type's prefix (the entry's length byte changes too).
        {"type lstm2", "asr-a/encoder-epoch-99-avg-1.int8.onnx", "r\x12\n\nmodel_type\x12\x04lstm",
         "r\x13\n\nmodel_type\x12\x05lstm2", "patched.onnx: 未知的 model_type lstm2"},
        {"unk a token only", "punct/model.onnx", "unk_symbol\x12\x05<unk>", "unk_symbol\x12\x05hello", ""},
        {"unk a class only", "punct/model.onnx", "<unk>|好", "<unx>|好",
         "patched.onnx: unk_symbol <unk> 不在 tokens 里"},
    };
    for (const Case& c : cases) {
        std::string path = patched(c.file, c.from, c.to);
        char why[256] = "";
        // Only one file is patched; the decoder, joiner and tokens come from the intact asr-a
        // folder, so a refusal can be put down to the patch.
        bool ok = c.file.rfind("punct/", 0) == 0
                      ? model_check_punct(path.c_str(), why, sizeof why)
                      : model_check_transducer(path.c_str(), (asr + "decoder-epoch-99-avg-1.int8.onnx").c_str(),
                                               (asr + "joiner-epoch-99-avg-1.int8.onnx").c_str(),
                                               (asr + "tokens.txt").c_str(), why, sizeof why);
        // An empty expected reason means that the model must pass. The buffer starts empty, so the
        // comparison below holds for passing cases too.
        EXPECT_EQ(ok, c.why[0] == 0) << c.what << ": " << why;
        EXPECT_STREQ(why, c.why) << c.what;
    }
}
