// The settings view's model list and update action against a catalogue set up by the test: rows
// shown and the height they take, the enable switches editing `model_disabled`, and which update
// action a press takes for each state of the updater.
#include <cstring>
#include <filesystem>

#include "base/theme.h"
#include "dialogs/settings_fixture.h"
#include "platform/platform.h"
#include "support/x_session.h"
#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/update_download.h"
#include "update/update_restart.h"

namespace {

TEST_F(SettingsTest, NineInstalledGroupsShowSixRows) {
    for (int g = 0; g < 9; ++g)
        add_model("g" + std::to_string(g), "models/g" + std::to_string(g) + "/model.onnx", 2000);
    add_model("g9", "models/g9/model.onnx", 0);  // not on disk: not installed
    EXPECT_EQ(settings_model_rows(), 9);
    EXPECT_EQ(settings_height(), 946);
    settings_open(dlg);
    EXPECT_EQ(dlg->height, 946);
    // Where the work area is shorter than that (the Windows pass's screen), the foot is scrolled
    // into view.
    int dy = dlg->view_h > 0 && dlg->view_h < dlg->height ? (int)(dlg->height - dlg->view_h) : 0;
    dlg->scroll = (float)dy;
    expect_colours({
        {290, 830 - dy, kThemeCard, "sixth row"},
        {280, 700 - dy, kThemePanel, "between the columns"},
        {250, 860 - dy, kThemePanel, "where a seventh row would be"},
    });
    int switches = 0;
    for (int i = 0; i < dlg->hit_count; ++i) switches += dlg->hits[i].id >= kSetModelSwitch;
    EXPECT_EQ(switches, 6);
}

// Without a catalogue the complete local models are listed, without switches.
TEST_F(SettingsTest, LocalModelsWithoutACatalogue) {
    const LocalModelSpec& mt = kLocalModels[3];
    for (int i = 0; i < mt.file_count; ++i) {
        std::string file = root.file(std::string(mt.dir) + "/" + mt.files[i].local);
        plat_mkdirs(file.substr(0, file.rfind('/')).c_str(), 0);
        write_file(file, std::string(1025, 'x'));
    }
    EXPECT_EQ(settings_model_rows(), 1);
    settings_open(dlg);
    EXPECT_EQ(dlg->height, 740);
    render();
    EXPECT_EQ(rgb(30, 640), theme_color(0, kThemeCard));    // the row
    EXPECT_EQ(rgb(290, 600), theme_color(0, kThemePanel));  // no second row
    for (int i = 0; i < dlg->hit_count; ++i) EXPECT_LT(dlg->hits[i].id, kSetModelSwitch);
}

// Without a catalogue the bilingual recogniser and the punctuation model in use are listed too.
TEST_F(SettingsTest, LocalModelsBeyondTheTable) {
    ScopedEnv punct("TQ_PUNCT_DIR", nullptr);
    const std::string bilingual = "models/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20/";
    for (const char* f : {"encoder-epoch-99-avg-1.int8.onnx", "decoder-epoch-99-avg-1.onnx",
                          "joiner-epoch-99-avg-1.int8.onnx", "tokens.txt"}) {
        std::string file = root.file(bilingual + f);
        plat_mkdirs(file.substr(0, file.rfind('/')).c_str(), 0);
        write_file(file, std::string(2048, 'x'));
    }
    EXPECT_EQ(settings_model_rows(), 1);
    plat_mkdirs(root.file("models/punct-ct-transformer-zh-en-int8").c_str(), 0);
    write_file(root.file("models/punct-ct-transformer-zh-en-int8/model.int8.onnx"), std::string(2048, 'p'));
    EXPECT_EQ(settings_model_rows(), 2);
    EXPECT_EQ(settings_local_row(0), kLocalModelCount);
    EXPECT_EQ(settings_local_row(1), kLocalModelCount + 1);
    EXPECT_STREQ(local_shown(settings_local_row(1)).category, "punct");
    settings_open(dlg);
    render();
    EXPECT_EQ(rgb(290, 640), theme_color(0, kThemeCard)) << "the second row";
}

TEST_F(SettingsTest, ModelSwitchesEditTheDisabledList) {
    add_model("asr_zh", "models/zh/encoder.onnx", 2000);
    add_model("asr_zh", "models/zh/tokens.txt", 2000);
    add_model("mt_zh_en", "models/mt/encoder.onnx", 2000);
    std::string full(1018, 'x');  // a disabled group would take it past 1023 bytes
    struct Case {
        float x;  // row 0 or row 1 switch
        std::string before, after;
        const char* notice;
    } cases[] = {
        {232, "", "asr_zh", "中文识别 zh-14M：已停用"},
        {232, "asr_zh", "", "中文识别 zh-14M：已启用"},
        {496, "a,,asr_zh", "a,,asr_zh,mt_zh_en", "翻译 中→英：已停用"},
        {496, "mt_zh_en,x,mt_zh_en", "x", "翻译 中→英：已启用"},
        {232, " asr_zh", " asr_zh,asr_zh", "中文识别 zh-14M：已停用"},  // a word with a blank is another word
        {232, full, full, "中文识别 zh-14M：已启用"},
    };
    settings_open(dlg);
    for (const Case& c : cases) {
        snprintf(cfg.model_disabled, sizeof cfg.model_disabled, "%s", c.before.c_str());
        render();
        press(c.x, 621);
        EXPECT_EQ(std::string(cfg.model_disabled), c.after) << c.before;
        EXPECT_STREQ(dlg->notice, c.notice) << c.before;
        EXPECT_EQ(dlg->notice_ticks, kSettingsLongNoticeTicks);
        EXPECT_NE(saved().find("\"model_disabled\": \"" + c.after + "\""), std::string::npos) << c.before;
    }
    EXPECT_EQ(changes, 0);  // engines read the list when they next open
    cfg.model_disabled[0] = 0;
    render();
    EXPECT_EQ(rgb(206, 612), theme_color(0, kThemeAccent));  // enabled: selected switch
    strcpy(cfg.model_disabled, "asr_zh");
    render();
    EXPECT_EQ(rgb(206, 612), theme_color(0, kThemePanel));
}

void wait_task_end() {
    UpdateState* s = update_state();
    ASSERT_TRUE(wait_until([s] { return s->busy.load() == 0; }, 20));
    if (s->task.thread) plat_thread_join(&s->task.thread, -1);
}

// The restart is offered exactly when a staged update is ready (its ".ready" marker), whatever
// else is outstanding; a check pressed while one runs says so.
TEST_F(SettingsTest, UpdateActionTakesTheFirstThatApplies) {
    struct Case {
        const char* what;
        const char* kind;  // of the one catalogue item; null: empty catalogue
        int status, phase, busy, stop;
        bool staged;      // the staging marker exists
        bool script_dir;  // the restart script can be written
        const char* label;
        const char* notice;  // null: left as it was
        int quits;
        bool task;  // an update task was started
    } cases[] = {
        {"staged, cannot restart", "app", kItemStaged, kPhaseChecked, 0, 0, true, false, "重启更新",
         "无法启动重启脚本，请手动重启程序", 0, false},
        {"a job over, nothing staged", "app", kItemNeeded, kPhaseFinished, 0, 0, false, true, "立即更新",
         "已开始在后台下载运行时库", 0, true},
        {"staged, a job still running", "app", kItemCurrent, kPhaseDownloading, 1, 0, true, true, "检查更新",
         "更新任务正在进行", 0, false},
        {"shutting down", "app", kItemNeeded, kPhaseFinished, 1, 1, true, true, "立即更新", "更新任务正在进行", 0,
         false},
        {"runtime needed", "runtime", kItemNeeded, kPhaseChecked, 0, 0, false, true, "立即更新",
         "已开始在后台下载运行时库", 0, true},
        {"all current", "model", kItemCurrent, kPhaseChecked, 0, 0, false, true, "检查更新", "正在检查更新", 0, true},
        {"all current, a check running", "model", kItemCurrent, kPhaseChecking, 1, 0, false, true, "检查更新",
         "正在检查更新，请稍候", 0, false},
        {"all current, another task", "model", kItemCurrent, kPhaseChecked, 1, 0, false, true, "检查更新",
         "更新任务正在进行", 0, false},
        {"empty catalogue", nullptr, 0, kPhaseIdle, 0, 0, false, true, "检查更新", "正在检查更新", 0, true},
        {"model needed", "model", kItemNeeded, kPhaseChecked, 0, 0, false, true, "立即更新", "已开始在后台下载更新", 0,
         true},
        {"model needed, busy", "model", kItemNeeded, kPhaseChecked, 1, 0, false, true, "立即更新", "更新任务正在进行",
         0, false},
        // Last: the restart script they start removes the staging folder once the lock is gone.
        {"staged, restarts", "runtime", kItemStaged, kPhaseChecked, 0, 0, true, true, "重启更新", nullptr, 1, false},
        {"staged, a model still missing", "model", kItemNeeded, kPhaseFinished, 0, 0, true, true, "重启更新", nullptr,
         1, false},
    };
    UpdateState* s = update_state();
    // The server is never there: a job it loses is not retried here.
    static const uint32_t kNoPause[1] = {0};
    download_set_retry_pauses(kNoPause, 0);
    for (const Case& c : cases) {
        // Wine's C runtime opens even a folder for writing: there the script cannot be kept out.
        if (!c.script_dir && running_under_wine()) continue;
        reset_catalogue();
        // A staged update has the version of its manifest (the Windows script is refused without one).
        snprintf(s->manifest_version, sizeof s->manifest_version, "1.0");
        std::filesystem::remove_all(root.file("updates"));
        std::filesystem::remove_all(root.file(kRestartScriptName));
        if (c.staged) {
            char staging[1200];
            staging_dir(staging, sizeof staging);
            plat_mkdirs(staging, 0);
            write_file(std::string(staging) + "/.ready", "");
        }
        if (!c.script_dir) plat_mkdirs(root.file(kRestartScriptName).c_str(), 0);  // a folder in its place
        // Where a file lands decides what it is: a model lives under models/, code in the runtime folder.
        const char* path = c.kind && strcmp(c.kind, "model") == 0 ? "models/m/lib.onnx" : "bin/linux/lib.so";
        if (c.kind) item_set_status(add_model("", path, 0, c.kind), c.status);
        s->statuses_final = 1;
        s->phase = c.phase, s->busy = c.busy, s->stop = c.stop;
        quits = 0;
        dlg->notice[0] = 0, dlg->notice_ticks = 0;
        EXPECT_STREQ(settings_update_label(), c.label) << c.what;
        render();
        press(478, 670);
        EXPECT_STREQ(dlg->notice, c.notice ? c.notice : "") << c.what;
        EXPECT_EQ(dlg->notice_ticks, c.notice ? kSettingsLongNoticeTicks : 0) << c.what;
        EXPECT_EQ(quits, c.quits) << c.what;
        if (c.task) wait_task_end();
        s->busy = 0;
        plat_remove(root.file("update.lock").c_str());  // lets a started restart script finish
    }
    download_set_retry_pauses(nullptr, 0);
}

}  // namespace
