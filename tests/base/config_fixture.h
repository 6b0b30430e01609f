// The settings tests' fixture: a folder of their own for the file, the token key and the log.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "base/app_log.h"
#include "base/config.h"
#include "support/test_support.h"

class ConfigTest : public ::testing::Test {
protected:
    // Declared first because the members below build their paths from it, and members are
    // initialised in the order they are declared.
    TempDir dir;
    // The token key and the log go to this test's own folders.
    ScopedEnv cfg_home{"XDG_CONFIG_HOME", dir.file("config").c_str()};
    ScopedEnv log_home{"LOCALAPPDATA", dir.file("log").c_str()};
    // Null leaves the variable unset, so an override in the developer's own shell cannot replace
    // what a test puts in the file.
    ScopedEnv no_url{"TQ_UPDATE_URL", nullptr};
    ScopedEnv no_token{"TQ_UPDATE_TOKEN", nullptr};
    std::string path = dir.file("tarnquil.json");

    // Closing makes the next message open the log again under this test's LOCALAPPDATA. TearDown
    // runs before the members are destroyed, so the log is closed while its folder still exists.
    void SetUp() override { app_log_close(); }
    void TearDown() override { app_log_close(); }

    // The record is not given defaults here: config_load_file itself must fill in whatever the
    // text lacks.
    AppConfig load_text(const std::string& text) {
        write_file(path, text);
        AppConfig cfg;
        config_load_file(&cfg, path.c_str());
        return cfg;
    }
    std::string log_text() { return read_file(dir.file("log/Tarnquil/tarnquil.log")); }
};

// The same user settings: every field before the token's stored form, which a load fills from
// the file and a record made in memory leaves empty.
inline bool same_settings(const AppConfig& a, const AppConfig& b) {
    return memcmp(&a, &b, offsetof(AppConfig, token_stored)) == 0;
}

inline AppConfig sample() {
    AppConfig c;
    config_defaults(&c);
    strcpy(c.family, "Noto Sans CJK SC");
    strcpy(c.trans_family, "DejaVu Sans");
    c.orig_size = 28;
    c.trans_size = 16;
    c.orig_color = 0x123456;
    c.trans_color = 0xABCDEF;
    c.x = -5;
    c.y = 300;
    c.w = 4000;
    c.h = 120;
    c.translate = 2;
    c.trans_lang = 2;
    c.asr_lang = 3;
    c.ui_lang = 1;
    c.src_mode = 2;
    strcpy(c.src_app, "firefox");
    c.opacity = 0;
    c.theme = 7;
    c.onboard_done = 1;
    strcpy(c.update_url, "https://example.test/tq");
    strcpy(c.update_token, "secret-token-123");
    c.auto_update = 0;
    c.punct = 0;
    c.punct_skip = 1;
    strcpy(c.model_disabled, "asr_zh,mt_en_zh");
    strcpy(c.transcript_dir, "D:\\字幕\\转写");
    return c;
}
