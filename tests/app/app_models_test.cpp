// The model files while the program runs: the signature of their sizes and dates, what a settled
// change sets off, and the overlay's notice while an engine cannot load.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app.h"
#include "base/app_log.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

struct ModelsFixture {
    TempDir dir;
    ScopedEnv log{"LOCALAPPDATA", dir.path().c_str()};
    App app;
    std::string models = dir.file("models");
    ModelsFixture() {
        app_defaults(&app);
        config_defaults(&app.config);
        plat_set_program_dir(dir.path().c_str());
        plat_mkdirs((models + "/zh").c_str(), 0);
        write_file(models + "/zh/encoder.onnx", std::string(4096, 'e'));
        write_file(models + "/zh/tokens.txt", "a 1\n");
    }
    // The log is closed before its folder goes: Windows removes no folder with a file open in it.
    ~ModelsFixture() {
        app_log_close();
        plat_set_program_dir(nullptr);
    }
    void look() { app_step_models(&app, 2.0f); }
};

TEST(AppModels, SignatureFollowsSizesAndDatesButNotDownloadsInProgress) {
    ModelsFixture f;
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        void (*change)(const std::string& models);
        bool differs;
    } cases[] = {
        {"nothing", [](const std::string&) {}, false},
        {"a truncated encoder", [](const std::string& m) { fs::resize_file(m + "/zh/encoder.onnx", 100); }, true},
        {"a new date",
         [](const std::string& m) {
             auto t = fs::last_write_time(m + "/zh/tokens.txt");
             fs::last_write_time(m + "/zh/tokens.txt", t - std::chrono::hours(1));
         },
         true},
        {"a download's part file", [](const std::string& m) { write_file(m + "/zh/joiner.onnx.part", "xx"); }, false},
        {"a version marker", [](const std::string& m) { write_file(m + "/zh/.tqver", "1.0\n"); }, false},
        {"a new model folder",
         [](const std::string& m) {
             plat_mkdirs((m + "/mt/onnx").c_str(), 0);
             write_file(m + "/mt/onnx/decoder.onnx", "d");
         },
         true},
        {"a deleted folder", [](const std::string& m) { fs::remove_all(m + "/zh"); }, true},
    };
    for (const Case& c : cases) {
        uint64_t before = app_models_signature(f.models.c_str());
        c.change(f.models);
        EXPECT_EQ(app_models_signature(f.models.c_str()) != before, c.differs) << c.what;
    }
    EXPECT_EQ(app_models_signature(f.dir.file("none").c_str()), 0u);
}

// A change acts once it held for one look: a running recognition restarts, a failed one is
// started again once the first start is over.
TEST(AppModels, ASettledChangeReloadsTheEngines) {
    struct Case {
        const char* what;
        int running, onboard_done;
        int restart, start;
    } cases[] = {
        {"running", 1, 1, 1, 0},
        {"stopped after a failed start", 0, 1, 0, 1},
        {"first start not over", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ModelsFixture f;
        f.app.recognition_running = c.running;
        f.app.config.onboard_done = c.onboard_done;
        f.look();  // the first look only takes note
        write_file(f.models + "/zh/encoder.onnx", std::string(100, 'e'));
        f.look();  // changed since the last look: not settled yet
        EXPECT_EQ(f.app.restart_requested, 0) << c.what;
        app_step_models(&f.app, 1.0f);  // half a period: no look
        EXPECT_EQ(f.app.restart_requested, 0) << c.what;
        app_step_models(&f.app, 1.0f);
        EXPECT_EQ(f.app.restart_requested, c.restart) << c.what;
        EXPECT_EQ(f.app.start_requested, c.start) << c.what;  // no sound source here: kept for the tick
        f.app.restart_requested = f.app.start_requested = 0;
        f.look();
        EXPECT_EQ(f.app.restart_requested + f.app.start_requested, 0) << c.what << ": once per change";
    }
}

TEST(AppModels, NoticeWhileAnEngineCannotLoad) {
    struct Case {
        AppModelFacts facts;
        const char* notice;
    } cases[] = {
        {{0, 1, 1, 0, 0}, "识别已停止：识别模型无法加载，修好模型文件后自动重试"},
        {{0, 1, 0, 0, 0}, nullptr},  // no lines: the hint says it
        {{1, 0, 1, 1, 1}, "翻译暂停：翻译模型无法加载，修好模型文件后自动重试"},
        {{1, 0, 1, 0, 1}, nullptr},  // translation off
        {{1, 0, 1, 1, 0}, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = app_models_notice_for(&c.facts);
        EXPECT_STREQ(got ? got : "", c.notice ? c.notice : "");
    }
}

}  // namespace
