// The "opus-mt" engine through the real ONNX Runtime on the generated word-substituting models.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "base/config.h"
#include "mt/mt_decode.h"
#include "mt/mt_opus.h"
#include "platform/platform.h"
#include "support/mt_test_util.h"

// Allocation faults on demand. No model file makes the engine's own code throw, and the runtime
// turns its exceptions into statuses, so std::bad_alloc from the allocator is the C++ exception
// these tests can raise for real: armed on the calling thread, the n-th allocation from then on
// throws once.
namespace {
thread_local long t_allocations_left = -1;  // -1: disarmed
void fail_allocation_after(long n) { t_allocations_left = n; }
}  // namespace

void* operator new(std::size_t size) {
    if (t_allocations_left == 0) {
        t_allocations_left = -1;
        throw std::bad_alloc();
    }
    if (t_allocations_left > 0) --t_allocations_left;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The matching release, so a sanitizer sees malloc paired with free. Once inlined, the compiler
// takes free() after operator new for a mismatch; here the pair is the point.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

#if defined(__SANITIZE_ADDRESS__)
// With the plain operator new replaced in this program, the runtime's array and aligned forms
// still reach AddressSanitizer's own, and their release comes here: its pairing check cannot
// tell the two apart in this one program. Every other check stays on.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
#endif

namespace {

// A model root in a private folder, the log, and the published settings of one test.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_defaults(&cfg);
        config_publish(&cfg);
    }
    void TearDown() override {
        close();
        config_publish(nullptr);
    }
    void use_models(const char* zh_en = "word", const char* en_zh = "word") { mt_make_root(root(), zh_en, en_zh); }
    std::string root() const { return dir.file("models"); }
    std::string folder(const char* direction) const { return root() + "/opus-mt-" + direction; }
    void open(const char* target = nullptr, const char* source = nullptr) {
        close();
        MtOpenRequest request = {source, target};
        EngineError err = {};
        ASSERT_EQ(kOpusMtEngine.open(&handle, &request, &err), kOk);
    }
    void close() { kOpusMtEngine.close(&handle); }
    OpusMtEngine* engine() const { return (OpusMtEngine*)handle; }
    // The translation, or "<code name> <message>" when it fails.
    std::string translate(const char* text) {
        MtOutput out = {};
        EngineError err = {};
        int rc = kOpusMtEngine.translate(handle, text, &out, &err);
        if (rc != kOk) return std::string(result_name(rc)) + " " + err.message;
        return out.text;
    }

    TempDir dir;
    ScopedEnv model_dir{"TQ_MT_DIR", dir.file("models").c_str()};
    PrivateLog log;
    AppConfig cfg;
    void* handle = nullptr;
};
}  // namespace

TEST_F(EngineTest, SubstitutesWordsInBothDirections) {
    use_models();
    open();
    EXPECT_EQ(translate("hello world"), "你好 世界");
    EXPECT_EQ(translate("你好世界"), "hello world");
    EXPECT_EQ(translate("good morning, world!"), "早上好， 世界！");
    EXPECT_EQ(translate(nullptr), "kErrArgs ");
}

// The en>zh model writes several Chinese varieties and reads the one wanted from a label id before
// the source; the generated model copies it to the output, so it shows there.
TEST_F(EngineTest, EnglishSourceStartsWithTheSimplifiedChineseLabel) {
    use_models("labelled", "labelled");
    open();
    EXPECT_EQ(translate("hello world"), ">>cmn_Hans<< 你好 世界");
    EXPECT_EQ(translate("你好世界"), "hello world");  // zh>en has a single target: no label
}

TEST_F(EngineTest, DirectionFollowsTargetThenSourceThenChineseShare) {
    use_models();
    const std::string off = "kErrBadFile 该方向的翻译模型未启用";
    struct Case {
        const char* disabled;
        const char* target;
        const char* source;
        const char* text;
        std::string want;
    } cases[] = {
        // 8 characters, 2 of them CJK: 2 × 4 ≥ 8 goes zh>en.
        // "，" reaches the model as ","; the letters of "hello" are unknown pieces.
        {"mt_en_zh", nullptr, nullptr, "你好，hello", "hello，"},
        // 9 characters, 2 CJK: 8 < 9 goes en>zh.
        {"mt_en_zh", "auto", nullptr, "hello 你好!", off},
        {"mt_zh_en", nullptr, nullptr, "hello 你好!", "你好 hello！"},
        {"mt_zh_en", nullptr, nullptr, "", "kErrEngineFault 翻译失败"},  // empty text: en>zh, nothing to tokenize
        {"mt_en_zh", "zh", nullptr, "你好世界", off},                    // target zh: always en>zh
        {"mt_zh_en", "en", nullptr, "hello world", off},                 // target en: always zh>en
        {"mt_en_zh", "en", nullptr, "hello world", "你好 世界"},
        {"mt_en_zh", nullptr, "en", "你好世界", off},  // no target: the source decides
        {"mt_zh_en", nullptr, "zh", "hello", off},
        {"mt_zh_en,mt_en_zh", nullptr, nullptr, "你好", off},
        {"mt_zh_en,mt_en_zh", nullptr, nullptr, "hello", off},
        {" mt_en_zh", nullptr, nullptr, "hello", "你好"},  // a leading blank disables nothing
    };
    use_models();
    for (const Case& c : cases) {
        snprintf(cfg.model_disabled, sizeof cfg.model_disabled, "%s", c.disabled);
        open(c.target, c.source);
        EXPECT_EQ(translate(c.text), c.want) << c.disabled << " / " << c.text;
    }
}

TEST_F(EngineTest, DisabledDirectionLeavesTheOtherLoaded) {
    use_models();
    snprintf(cfg.model_disabled, sizeof cfg.model_disabled, "mt_en_zh");
    open();
    EXPECT_EQ(translate("你好"), "hello");
    EXPECT_EQ(translate("hello"), "kErrBadFile 该方向的翻译模型未启用");
    EXPECT_TRUE(engine()->zh_en.ready);
    EXPECT_NE(engine()->zh_en.decoder, nullptr);
    EXPECT_EQ(translate("世界"), "world");
}

TEST_F(EngineTest, MissingVocabularyFailsOnceUntilTheOtherDirectionIsUsed) {
    use_models();
    std::string vocab = folder("zh-en") + "/vocab.json";
    std::remove(vocab.c_str());
    const std::string missing = "kErrBadFile 翻译模型缺失：" + folder("zh-en");
    const std::string logged = "[mt] 缺少 " + vocab;
    open();
    EXPECT_EQ(translate("你好"), missing);
    EXPECT_EQ(log.count(logged), 1);
    EXPECT_EQ(translate("世界"), missing);  // not tried again
    EXPECT_EQ(log.count(logged), 1);
    EXPECT_EQ(translate("hello"), "你好");
    EXPECT_EQ(translate("你好"), missing);  // loaded afresh after the other direction
    EXPECT_EQ(log.count(logged), 2);
}

TEST_F(EngineTest, SwitchingDirectionsReloadsEachTime) {
    use_models();
    open();
    EXPECT_EQ(translate("你好世界"), "hello world");
    // A changed vocabulary shows whether the zh>en direction is read again.
    write_file(folder("zh-en") + "/vocab.json",
               R"({"</s>": 0, "<unk>": 1, "▁HI": 2, "▁world": 3, "▁你好": 4, "世界": 7})");
    EXPECT_EQ(translate("hello world"), "你好 世界");
    EXPECT_FALSE(engine()->zh_en.tried);
    EXPECT_EQ(engine()->zh_en.encoder, nullptr);
    EXPECT_EQ(engine()->zh_en.decoder, nullptr);
    EXPECT_EQ(translate("你好世界"), "HI world");
    EXPECT_EQ(engine()->en_zh.encoder, nullptr);
}

TEST_F(EngineTest, DecodingLimitsAndFailures) {
    struct Case {
        const char* variant;
        const char* text;
        std::string want;
        const char* logged;  // pattern of the one line the translation adds to the log, if any
    } cases[] = {
        // Never emits 0: "你好 世界" and then "hello" until the 64-id cap.
        {"endless", "hello world", "", ""},
        {"stop_first", "hello world", "kErrEngineFault 翻译失败", ""},
        {"extra_input", "hello world", "kErrEngineFault 翻译失败",
         R"(\[mt\] decoder step 0: .*Missing Input: extra_input)"},
        {"bool_logits", "hello world", "kErrEngineFault 翻译失败", R"(\[mt\] decoder step 0: logits are not float32)"},
        {"word", "✓", "kErrEngineFault 翻译失败", ""},  // only unknown pieces: empty output text
        {"pad_wins", "hello world", "你好 世界", ""},   // <pad> is never chosen, however it scores
    };
    std::string endless = "你好 世界";
    for (int i = 2; i < 64; ++i) endless += " hello";
    cases[0].want = endless;
    for (const Case& c : cases) {
        std::filesystem::remove_all(root());
        use_models(c.variant, c.variant);
        open();
        std::string before = log.text();
        EXPECT_EQ(translate(c.text), c.want) << c.variant;
        std::string added = log.text().substr(before.size());
        std::string pattern = *c.logged ? std::string(R"(\[\d\d:\d\d:\d\d\] )") + c.logged + "\r?\n" : "";
        EXPECT_TRUE(std::regex_match(added, std::regex(pattern))) << c.variant << ": " << testing::PrintToString(added);
        EXPECT_TRUE(engine()->en_zh.ready) << c.variant;  // a failed translation keeps the direction
    }
}

TEST_F(EngineTest, DebugPrintsTheFirstStepShapesAndLongSourcesAreCut) {
    use_models();
    ScopedEnv debug("TQ_MT_DEBUG", "1");
    std::string text;
    for (int i = 0; i < 150; ++i) text += "hello ";
    open();
    testing::internal::CaptureStderr();
    std::string out = translate(text.c_str());
    std::string captured = testing::internal::GetCapturedStderr(), err;
    // Only our lines: the Windows runtime adds its own (no DXGI factory under Wine).
    for (size_t at = 0, nl; (nl = captured.find('\n', at)) != std::string::npos; at = nl + 1)
        if (captured.compare(at, 5, "[mt] ") == 0) err += captured.substr(at, nl + 1 - at);
    EXPECT_EQ(count_of(out, "你好"), 64);
    EXPECT_EQ(err,
              "[mt] out[0] logits rank=3 dims=1,1,65001,0\n"
              "[mt] out[1] present.0.decoder.key rank=4 dims=1,8,1,64\n"
              "[mt] out[2] present.0.decoder.value rank=4 dims=1,8,1,64\n"
              "[mt] out[3] present.0.encoder.key rank=4 dims=1,8,97,64\n"
              "[mt] out[4] present.0.encoder.value rank=4 dims=1,8,97,64\n");
}

TEST_F(EngineTest, SessionSettingsFromTheEnvironment) {
    struct Case {
        const char* enc;
        const char* dec;
        const char* arena;
        MtSessionSettings want;
    } cases[] = {
        {nullptr, nullptr, nullptr, {2, 4, false, true}},
        {"", "", "", {2, 4, false, true}},
        {"0", "-3", "1", {1, 1, true, true}},
        {"abc", "8", "0", {1, 8, false, false}},
        {"3", "x", "10", {3, 1, true, true}},
        {"1", "1", "yes", {1, 1, false, true}},
        {"1", "1", "01", {1, 1, false, false}},
    };
    use_models();
    for (const Case& c : cases) {
        ScopedEnv enc("TQ_MT_ENC_THREADS", c.enc), dec("TQ_MT_DEC_THREADS", c.dec), arena("TQ_MT_ARENA", c.arena);
        MtSessionSettings s = mt_session_settings();
        EXPECT_EQ(s.encoder_threads, c.want.encoder_threads) << c.enc;
        EXPECT_EQ(s.decoder_threads, c.want.decoder_threads) << c.dec;
        EXPECT_EQ(s.encoder_arena, c.want.encoder_arena) << c.arena;
        EXPECT_EQ(s.decoder_arena, c.want.decoder_arena) << c.arena;
        open();
        EXPECT_EQ(translate("hello"), "你好") << c.arena;  // the runtime takes every combination
    }
}

TEST_F(EngineTest, CloseReleasesAndAReopenWorksAgain) {
    kOpusMtEngine.close(nullptr);
    void* none = nullptr;
    kOpusMtEngine.close(&none);
    use_models();
    open();
    EXPECT_EQ(translate("hello"), "你好");
    close();
    EXPECT_EQ(handle, nullptr);
    open();
    EXPECT_EQ(translate("你好"), "hello");
}

TEST_F(EngineTest, MissingFilesFailTheDirection) {
    use_models();
    std::remove((folder("en-zh") + "/onnx/decoder.onnx").c_str());
    write_file(folder("zh-en") + "/source.spm", std::string("\x0b", 1));  // a group: malformed
    open();
    EXPECT_EQ(translate("hello"), "kErrBadFile 翻译模型缺失：" + folder("en-zh"));
    EXPECT_EQ(log.count("[mt] 会话创建失败: "), 1) << log.text();
    EXPECT_EQ(translate("你好"), "kErrBadFile 翻译模型缺失：" + folder("zh-en"));
    EXPECT_EQ(log.count("[mt] 缺少 " + folder("zh-en") + "/source.spm"), 1);
}

TEST_F(EngineTest, ExceptionsBecomeTheFailureCode) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer brings its own nothrow and array allocation functions, so the "
                    "counted failure would land on another allocation";
#endif
    use_models();
    const std::string failed = "kErrEngineFault 翻译失败";
    struct Case {
        const char* what;
        long allocations_before;
        const char* want_message;  // open only
    } opens[] = {
        {"the instance itself (a nothrow allocation)", 0, ""},
        {"what the instance holds", 1, "翻译引擎打开失败"},
    };
    for (const Case& c : opens) {
        close();
        MtOpenRequest request = {nullptr, nullptr};
        EngineError err = {};
        fail_allocation_after(c.allocations_before);
        int rc = kOpusMtEngine.open(&handle, &request, &err);
        fail_allocation_after(-1);
        EXPECT_EQ(rc, kErrEngineFault) << c.what;
        EXPECT_STREQ(err.message, c.want_message) << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
    }
    EXPECT_EQ(log.count("[mt] 打开时抛出异常：std::bad_alloc"), 1) << log.text();

    // While loading a direction: the direction counts as failed until the other one is used.
    open();
    fail_allocation_after(0);
    EXPECT_EQ(translate("hello"), failed);
    fail_allocation_after(-1);
    EXPECT_EQ(translate("hello"), "kErrBadFile 翻译模型缺失：" + folder("en-zh"));
    EXPECT_EQ(translate("你好"), "hello");
    // In a loaded direction: it stays loaded and the next sentence translates. The sentence is
    // longer than any before it, so the tokenizer's buffers have to grow.
    fail_allocation_after(0);
    EXPECT_EQ(translate("世界世界世界世界世界世界"), failed);
    fail_allocation_after(-1);
    EXPECT_EQ(translate("世界"), "world");
    EXPECT_TRUE(engine()->zh_en.ready);
    EXPECT_EQ(log.count("[mt] 翻译时抛出异常：std::bad_alloc"), 2) << log.text();
}

TEST(Decode, ArgmaxIsTheStrictScanFromIndexZero) {
    auto plain = [](const std::vector<float>& v) {
        size_t best = 0;
        for (size_t i = 1; i < v.size(); ++i)
            if (v[i] > v[best]) best = i;
        return best;
    };
    // The one in use (AVX2 where the processor has it) and the 16-byte one it falls back to.
    const struct {
        const char* name;
        size_t (*argmax)(const float*, size_t);
    } kScans[] = {{"mt_argmax", mt_argmax}, {"mt_argmax_128", mt_argmax_128}};
    const float nan = std::nanf(""), inf = INFINITY;
    const float palette[] = {0.0f, -0.0f, 1.0f, 1.0f, 2.0f, -3.0f, inf, -inf, nan};
    for (const auto& scan : kScans) {
        uint32_t seed = 7;
        for (size_t len : {1u, 2u, 15u, 16u, 17u, 33u, 64u, 100u, 127u, 128u, 129u, 1000u}) {
            for (int trial = 0; trial < 200; ++trial) {
                std::vector<float> v(len);
                for (float& x : v) {
                    seed = seed * 1103515245u + 12345u;
                    x = palette[(seed >> 16) % 9];
                }
                EXPECT_EQ(scan.argmax(v.data(), v.size()), plain(v)) << scan.name << ", length " << len;
            }
        }
        // A rising run crosses every block; ties go to the lowest index, in any lane of a block.
        std::vector<float> rising(65001);
        for (size_t i = 0; i < rising.size(); ++i) rising[i] = (float)(i % 5000);
        EXPECT_EQ(scan.argmax(rising.data(), rising.size()), 4999u) << scan.name;
        std::vector<float> ties(65001, 0.5f);
        ties[70] = ties[71] = ties[40000] = 2.0f;
        EXPECT_EQ(scan.argmax(ties.data(), ties.size()), 70u) << scan.name;
        ties[40000] = 2.5f;
        EXPECT_EQ(scan.argmax(ties.data(), ties.size()), 40000u) << scan.name;
        EXPECT_EQ(scan.argmax(ties.data(), 0), 0u) << scan.name;
    }
}

// Without TQ_MT_DIR the models are those of the data folder, whatever the working folder is: the
// program folder's "models" when portable, the user's once installed.
TEST_F(EngineTest, WithoutAFolderNamedTheDataFoldersModelsAreUsed) {
    namespace fs = std::filesystem;
    ScopedEnv unnamed("TQ_MT_DIR", nullptr);
    TempDir data;
    ScopedEnv data_home("XDG_DATA_HOME", data.path().c_str());
    char built[1024];
    ASSERT_EQ(plat_program_dir(built, sizeof built), kPlatOk);
    for (bool installed : {false, true}) {
        TempDir program;  // with a copy of the build's runtime libraries
        fs::path runtime = fs::path(program.path()) / kPlatRuntimeDir;
        fs::create_directories(runtime);
        fs::copy(fs::path(built) / kPlatRuntimeDir, runtime, fs::copy_options::recursive);
        if (installed) write_file(program.file(kPlatInstalledMarker), "");
        plat_set_program_dir(program.path().c_str());
        char home[1024];
        ASSERT_EQ(plat_home_dir(kPlatHomeData, home, sizeof home), kPlatOk);
        std::string models = std::string(home) + "/models";
        EXPECT_EQ(std::string(home) == program.path(), !installed) << home;  // installed: the user's folder
        mt_make_root(models, "word", "word");
        open();
        EXPECT_EQ(translate("hello world"), "你好 世界") << models;
        close();
        plat_set_program_dir(nullptr);
    }
}
