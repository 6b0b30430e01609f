// Which models the "sherpa-onnx" engine opens, against folders the test lays out.

#include "support/asr_fixture.h"

namespace {
// Opens the engine with chosen environment variables, disabled models and folders, and compares
// the return code, message, model kinds and thread counts. The fixture lays out good model folders
// in a temporary directory and makes it the working directory, so the tests control where relative
// paths lead. Its open helper copies the results out of the instance and closes it, leaving plain
// values to compare. ScopedEnv objects hold settings for one block, and the last test runs a copy
// of the program as a child process.
struct Opened {
    int rc;
    std::string message;
    std::vector<int> kinds;
    std::vector<int> threads;
};
}  // namespace

class EngineOpenTest : public AsrTest {
protected:
    // The old working directory must be read before it is changed, and the change must come before
    // a test resolves a relative folder.
    void SetUp() override {
        AsrTest::SetUp();
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(tmp_.path());
        bi_ = lay_out("asr-a", "bi");
        zh_ = lay_out("asr-a", "zh");
        en_ = lay_out("asr-b", "en");
    }
    // The working directory belongs to the whole process, so it is put back for later tests,
    // before the base class tears down its part.
    void TearDown() override {
        std::filesystem::current_path(old_cwd_);
        AsrTest::TearDown();
    }
    // Opens without punctuation. The zeroed error makes the message read as "" when a successful
    // open writes none.
    Opened open(const char* language) {
        Opened o;
        void* handle = nullptr;
        EngineError err = {};
        AsrOpenOptions options = {language, 0};
        o.rc = kSherpaEngine.open(&handle, &options, &err);
        o.message = err.message;
        // After a failed open the handle is still null, so kinds and threads stay empty. The
        // tables write that outcome as {}.
        if (handle) {
            auto* inst = (RecognizerInstance*)handle;
            for (int k = 0; k < inst->model_count; ++k) {
                o.kinds.push_back(inst->models[k].kind);
                o.threads.push_back(inst->models[k].threads);
            }
            // Everything needed has been copied by now; the instance must not be read after this
            // call.
            kSherpaEngine.close(&handle);
        }
        return o;
    }
    std::filesystem::path old_cwd_;
    std::string bi_, zh_, en_;
};

TEST_F(EngineOpenTest, ModelChoiceByModeAndSettings) {
    struct Case {
        const char* env_mode;
        const char* language;
        const char* disabled;
        bool bilingual_installed;
        // In the order of the opened models; an empty list means that the open must fail.
        std::vector<int> kinds;
        const char* message;
    } cases[] = {
        {nullptr, "auto", "", true, {kAsrBilingual}, ""},
        {nullptr, "auto", "asr_bilingual", true, {kAsrZh}, ""},
        {nullptr, "auto", "", false, {kAsrZh}, ""},
        {nullptr, "", "asr_zh", false, {kAsrEn}, ""},
        {nullptr, "auto", "asr_zh,asr_en", false, {}, "没有启用的识别模型"},
        {nullptr, "zh", "", true, {kAsrZh}, ""},
        {nullptr, "zh", "asr_zh", true, {}, "中文识别模型未启用"},
        {nullptr, "en", "asr_zh", true, {kAsrEn}, ""},
        {nullptr, "en", "asr_en", true, {}, "英文识别模型未启用"},
        {nullptr, "bilingual", "", true, {kAsrBilingual}, ""},
        {nullptr, "bilingual", "asr_bilingual", true, {}, "双语识别模型未启用"},
        {"en", "zh", "", true, {kAsrEn}, ""},
        {"auto_dual", "zh", "", true, {kAsrZh, kAsrEn}, ""},
        {"auto_dual", "zh", "asr_en", true, {kAsrBilingual}, ""},  // falls back to auto
        {"auto_dual", "zh", "asr_en,asr_bilingual", true, {kAsrZh}, ""},
        {"something", "zh", "", false, {kAsrZh}, ""},  // unknown modes behave as auto
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env_mode ? c.env_mode : "-") + " / " + c.language + " / " + c.disabled);
        // A set mode outranks the requested language: "en" with language "zh" opens the English
        // model. With no mode the language decides.
        ScopedEnv mode("TQ_ASR_MODE", c.env_mode);
        // An uninstalled bilingual model is a path to a folder that does not exist. The temporary
        // string lives until the constructor has returned.
        ScopedEnv bi("TQ_MODEL_DIR", c.bilingual_installed ? bi_.c_str() : tmp_.file("none").c_str());
        ScopedEnv zh("TQ_MODEL_ZH", zh_.c_str());
        ScopedEnv en("TQ_MODEL_EN", en_.c_str());
        // Called for every row, even with an empty list, so that the models disabled by the
        // previous row are available again.
        disable(c.disabled);
        Opened o = open(c.language);
        EXPECT_EQ(o.rc, c.kinds.empty() ? kErrBadFile : kOk);
        EXPECT_EQ(o.kinds, c.kinds);
        EXPECT_EQ(o.message, c.message);
    }
}

// 4 and 8 are used as given, while 12, 0, an empty text and "3x" give the default of 2. A valid
// number applies to each model in full: "3" with two models gives {3, 3}, not a split.
TEST_F(EngineOpenTest, ThreadSetting) {
    struct Case {
        const char* env_mode;
        const char* threads;
        std::vector<int> expected;
    } cases[] = {
        {"zh", nullptr, {2}},       {"zh", "4", {4}},
        {"zh", "8", {8}},           {"zh", "12", {2}},
        {"zh", "0", {2}},           {"zh", "", {2}},
        {"zh", "3x", {2}},          {"auto_dual", nullptr, {1, 1}},  // two models share the default
        {"auto_dual", "3", {3, 3}}, {"auto_dual", "", {2, 2}},       // the variable exists, so the default stays
    };
    ScopedEnv zh("TQ_MODEL_ZH", zh_.c_str());
    ScopedEnv en("TQ_MODEL_EN", en_.c_str());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env_mode) + " threads=" + (c.threads ? c.threads : "unset"));
        ScopedEnv mode("TQ_ASR_MODE", c.env_mode);
        ScopedEnv threads("TQ_ASR_THREADS", c.threads);
        // Without this skip the empty auto_dual row would run as the unset case there and give {1,
        // 1} instead of {2, 2}.
        if (c.threads && !getenv("TQ_ASR_THREADS")) continue;  // Windows holds no empty variable
        EXPECT_EQ(open("auto").threads, c.expected);
    }
}

TEST_F(EngineOpenTest, DualFallsBackToChineseWhenEnglishFails) {
    ScopedEnv mode("TQ_ASR_MODE", "auto_dual");
    ScopedEnv zh("TQ_MODEL_ZH", zh_.c_str());
    // This folder exists but its decoder is refused, so English fails while loading. A disabled
    // English model is different: the table above then expects the choice to go back to auto.
    ScopedEnv en("TQ_MODEL_EN", asr_model("broken/decoder-two-outputs").c_str());
    Opened o = open("auto");
    EXPECT_EQ(o.rc, kOk);
    EXPECT_EQ(o.kinds, std::vector<int>{kAsrZh});
    // The thread share for two models is kept when only one of them opens; it does not go back up
    // to 2.
    EXPECT_EQ(o.threads, std::vector<int>{1});
    EXPECT_TRUE(logged("[asr] 就绪：1 路模型"));
}

TEST_F(EngineOpenTest, FolderFallbacks) {
    // Relative folders are tried in the working directory first, then under the program directory.
    std::string relative = "asr_models/asr-a";
    char folder[512];
    EXPECT_FALSE(asr_sherpa_model_folder(kAsrZh, folder, sizeof folder));  // the default exists nowhere
    {
        ScopedEnv zh("TQ_MODEL_ZH", relative.c_str());
        ASSERT_TRUE(asr_sherpa_model_folder(kAsrZh, folder, sizeof folder));
        // The working directory is the temporary one and has no asr_models yet, so the search goes
        // on to the program directory.
        EXPECT_EQ(std::string(folder), program_dir() + "/" + relative);
        ScopedEnv mode("TQ_ASR_MODE", "zh");
        EXPECT_EQ(open("zh").kinds, std::vector<int>{kAsrZh});
        // "auto" finds the bilingual model as every model is found: under the program directory
        // too, where the guide puts it.
        ScopedEnv bi("TQ_MODEL_DIR", relative.c_str());
        // Covers the "zh" mode set above until the block ends; the destructors then undo the
        // settings in reverse order.
        ScopedEnv auto_mode("TQ_ASR_MODE", "auto");
        EXPECT_EQ(open("auto").kinds, std::vector<int>{kAsrBilingual});
        {
            ScopedEnv missing("TQ_MODEL_DIR", "asr_models/missing");
            EXPECT_EQ(open("auto").kinds, std::vector<int>{kAsrZh});
        }
        // Now the same relative path exists in both places. The working directory wins, and the
        // folder comes back as it was written, without a prefix.
        lay_out("asr-a", relative);
        ASSERT_TRUE(asr_sherpa_model_folder(kAsrZh, folder, sizeof folder));
        EXPECT_EQ(std::string(folder), relative);
        EXPECT_EQ(open("auto").kinds, std::vector<int>{kAsrBilingual});
    }
    ScopedEnv zh("TQ_MODEL_ZH", tmp_.file("missing").c_str());
    Opened o = open("zh");
    EXPECT_EQ(o.rc, kErrBadFile);
    EXPECT_EQ(o.message, "模型不存在：" + tmp_.file("missing"));
}

TEST_F(EngineOpenTest, DecoderFallsBackToTheFullPrecisionFile) {
    std::filesystem::rename(zh_ + "/decoder-epoch-99-avg-1.int8.onnx", zh_ + "/decoder-epoch-99-avg-1.onnx");
    ScopedEnv zh("TQ_MODEL_ZH", zh_.c_str());
    EXPECT_EQ(open("zh").kinds, std::vector<int>{kAsrZh});
    // The folder itself remains, so the error is a failed creation and not a missing model. The
    // log names the full-precision file, the last name tried.
    std::filesystem::remove(zh_ + "/decoder-epoch-99-avg-1.onnx");
    Opened o = open("zh");
    EXPECT_EQ(o.rc, kErrBadFile);
    EXPECT_EQ(o.message, "识别器创建失败：" + zh_);
    EXPECT_TRUE(logged("decoder-epoch-99-avg-1.onnx: 文件打不开"));
}

// Run as a copy of this program in a folder without bin/linux: the runtime cannot be loaded.
TEST_F(EngineOpenTest, MissingRuntimeIsReported) {
    // The variable is set only for the child process started below, so this branch is the child's
    // part of the test.
    if (getenv("TQ_TEST_NO_RUNTIME")) {
        {
            // Without a model the runtime is not even looked for.
            ScopedEnv none("TQ_MODEL_ZH", tmp_.file("missing").c_str());
            EXPECT_EQ(open("zh").message, "模型不存在：" + tmp_.file("missing"));
            // Has to be checked before the opens below, which write this very line to the log.
            EXPECT_FALSE(logged("运行时库未加载")) << log();
        }
        ScopedEnv zh("TQ_MODEL_ZH", zh_.c_str());
        for (int attempt = 0; attempt < 2; ++attempt) {  // a failed load is tried again at the next open
            Opened o = open("zh");
            EXPECT_EQ(o.rc, kErrBadFile);
            EXPECT_EQ(o.message, "缺少识别运行时库 sherpa-onnx-c-api");
        }
        EXPECT_TRUE(logged("[asr] 运行时库未加载：libsherpa-onnx-c-api.so")) << log();
        // Returning here keeps the child from starting a further copy of itself.
        return;
    }
    if (!have_shell()) GTEST_SKIP() << "needs a shell to run a copy of this program";
    std::string copy = tmp_.file("tests_asr");
    std::filesystem::copy_file(program_dir() + "/tests_asr", copy);
    std::string out;
    int rc = run_command(
        "TQ_TEST_NO_RUNTIME=1 '" + copy + "' --gtest_filter=EngineOpenTest.MissingRuntimeIsReported 2>&1", &out);
    EXPECT_EQ(rc, 0) << out;
    // An exit code of 0 alone would also come from a skipped test; this line shows that the one
    // test ran and passed.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}
