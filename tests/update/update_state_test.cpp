// Start-up values of the update state and the staging folder name.
#include "update/update_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/config.h"
#include "build_settings.h"
#include "platform/platform.h"
#include "update/update_restart.h"

TEST(UpdateInit, BaseUrlAndTokenFromTheSettings) {
    struct Case {
        const char* url;
        const char* token;
        const char* want_url;
        const char* want_token;
    } cases[] = {
        {"http://127.0.0.1:8080///", "t", "http://127.0.0.1:8080", "t"},
        {"", "", TQ_BUILTIN_UPDATE_URL, TQ_BUILTIN_UPDATE_TOKEN},
        // A sealed value that reached this far unopened is never sent: the built-in token is.
        {"http://a", "tqp1:AAAAAAAAAAAAAAAAAAAAAAAA", "http://a", TQ_BUILTIN_UPDATE_TOKEN},
    };
    for (const Case& c : cases) {
        AppConfig cfg;
        config_defaults(&cfg);
        strcpy(cfg.update_url, c.url);
        strcpy(cfg.update_token, c.token);
        cfg.auto_update = 0;
        update_init(&cfg);
        UpdateState* s = update_state();
        EXPECT_STREQ(s->base_url, c.want_url) << c.url;
        EXPECT_STREQ(s->token, c.want_token) << c.token;
        EXPECT_EQ(s->auto_download.load(), 0);
        EXPECT_STREQ(s->program_file, kPlatProgramName);  // "tarnquil.exe" on Windows
        EXPECT_STREQ(s->status_text, "未检查更新");
        EXPECT_EQ(s->phase.load(), kPhaseIdle);
    }
}

// Without a manifest naming it, the restart script starts this system's program ("tarnquil.exe"
// on Windows, where a name without ".exe" makes no script).
TEST(UpdateInit, TheProgramNameAtStartReachesTheRestartScript) {
    update_init(nullptr);
    char text[8192];
    EXPECT_GT(restart_script_text("1.0", update_state()->program_file, text, sizeof text), 0u);
}

// Each unsuitable character, including a tab, becomes one underscore, so the length is kept. Dots
// inside a version stay, as in 1.2, but a leading dot in "." or ".." is replaced, which is enough
// to stop the name from meaning a folder relative to the staging root.
TEST(UpdateInit, StagingFolderNamesAreSafe) {
    struct Case {
        const char* version;
        const char* name;
    } cases[] = {
        {"1.2 beta/3", "1.2_beta_3"},
        {"a:b\\c\"d%e&f^g|h<i>j*k?l", "a_b_c_d_e_f_g_h_i_j_k_l"},
        {"..", "_."},  // never the program folder's parent
        {".", "_"},
        {"tab\there", "tab_here"},
    };
    for (const Case& c : cases) {
        char out[64];
        sanitise_version(c.version, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.version;
    }
}

// A status line is written in both languages at once, each argument in its own; the reader gets
// the one of the language shown, so a switch of language shows the same line in the other.
TEST(UpdateStatus, EachLanguageGetsItsOwnLine) {
    struct Case {
        UiText id;
        StatusArg a, b, c;
        const char* zh;
        const char* en;
    } cases[] = {
        {kUiStatusDownloading, StatusArg("某个标签", "A label"), 2, 5, "下载 某个标签 (2/5)",
         "Downloading A label (2/5)"},
        {kUiStatusService,
         kUiHttpTimeout,
         {},
         {},
         "更新服务不可用：连接超时",
         "Update service unavailable: connection timed out"},
        {kUiStatusServiceHttp, 503, {}, {}, "更新服务不可用 (HTTP 503)", "Update service unavailable (HTTP 503)"},
        {kUiStatusUpdates, 3, "1.0", kUiStatusAlsoWaiting, "有 3 项更新（v1.0），另有更新待重启生效",
         "3 updates (v1.0); another update waits for a restart"},
        {kUiStatusUpdates, 3, "1.0", {}, "有 3 项更新（v1.0）", "3 updates (v1.0)"},
        {kUiStatusPlain, "50% 完成", {}, {}, "50% 完成", "50% 完成"},  // an argument's % stays as it is
        {kUiStatusNothingToDo, {}, {}, {}, "没有需要下载的更新", "Nothing to download"},
    };
    for (const Case& c : cases) {
        update_init(nullptr);
        set_update_status(c.id, c.a, c.b, c.c);
        UpdateState* s = update_state();
        EXPECT_STREQ(s->status_text, c.zh);
        EXPECT_STREQ(s->status_text_en, c.en);
        char shown[192];
        for (int lang : {kUiLangEn, kUiLangZh}) {
            ui_set_lang(lang);
            update_copy_status(shown, sizeof shown);
            EXPECT_STREQ(shown, lang == kUiLangEn ? c.en : c.zh);
        }
    }
    ui_set_lang(kUiLangZh);
}

// A line longer than the record's buffer is cut at 191 bytes in each language.
TEST(UpdateStatus, LongLinesAreCutInBothLanguages) {
    update_init(nullptr);
    std::string name(400, 'x');
    set_update_status(kUiStatusCannotWrite, name.c_str());
    EXPECT_EQ(strlen(update_state()->status_text), 191u);
    EXPECT_EQ(strlen(update_state()->status_text_en), 191u);
}
