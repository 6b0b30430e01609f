/*
 * Checks the settings record on its way from memory to the JSON file and back. Several tests pass
 * JSON text to the fixture's load_text and look at the AppConfig it returns; others save a record
 * to the fixture's path and load it again. Between them they pin ranges, defaults, escapes, the
 * size limit and the environment overrides. The last two tests need no file: model_disabled
 * answers from the record given to config_publish, and the word functions turn stored language
 * numbers into words.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "base/app_log.h"
#include "base/config.h"
#include "base/config_token.h"
#include "base/engine_error.h"
#include "build_settings.h"
#include "config_fixture.h"
#include "platform/platform.h"
#include "support/test_support.h"

// The layout of the file is pinned along with its values, so a new setting changes the line count
// here even when it loads correctly.
TEST_F(ConfigTest, SaveThenLoadGivesTheSameRecordInThirtyThreeLines) {
    AppConfig saved = sample();
    strcpy(saved.models_mirror, "http://127.0.0.1:8080/hf");
    ASSERT_EQ(config_save_file(&saved, path.c_str()), kOk);
    std::string text = read_file(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 33);
    EXPECT_NE(text.find("  \"ui_lang\": 1,\n"), std::string::npos);
    EXPECT_NE(text.find("  \"models_mirror\": \"http://127.0.0.1:8080/hf\",\n"), std::string::npos);
    // The first 20 characters are the opening brace, its line end and the whole "appearance" line,
    // so that group has to stay first.
    EXPECT_EQ(text.substr(0, 20), "{\n  \"appearance\": {\n");
    EXPECT_NE(text.find("    \"orig_color\": \"#123456\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"model_disabled\": \"asr_zh,mt_en_zh\",\n"), std::string::npos);
    // Each pair of backslashes in the file stands for one in the path, and the literal here
    // doubles them again. No comma follows, because this is the last member before the closing
    // brace.
    EXPECT_NE(text.find("  \"transcript_dir\": \"D:\\\\字幕\\\\转写\"\n}\n"), std::string::npos);
    AppConfig loaded;
    config_load_file(&loaded, path.c_str());
    EXPECT_TRUE(same_settings(saved, loaded));
    EXPECT_STRNE(loaded.token_stored, "");  // the sealed form, as the file holds it
    EXPECT_NE(text.find("\"update_token\": \"" + std::string(loaded.token_stored) + "\""), std::string::npos);
}

// Rows sit on both sides of a limit: 11 and 28 are kept for orig_size, while 10 and 29 fall back
// to 15. A value out of range is replaced by the default, not moved to the nearest limit. A number
// too big for an int is different: 99999999999 for y is held at 2147483647.
TEST_F(ConfigTest, ValuesOutsideTheirRangeKeepTheDefault) {
    struct Case {
        const char* json;
        const char* field;
        int want;
    } cases[] = {
        {R"({"orig_size": 10})", "orig_size", 15},
        {R"({"orig_size": 11})", "orig_size", 11},
        {R"({"orig_size": 28})", "orig_size", 28},
        {R"({"orig_size": 29})", "orig_size", 15},
        {R"({"trans_size": 15})", "trans_size", 26},
        {R"({"trans_size": 40})", "trans_size", 40},
        {R"({"opacity": 0})", "opacity", 0},
        {R"({"opacity": 101})", "opacity", 95},
        {R"({"theme": -1})", "theme", 0},
        {R"({"theme": 7})", "theme", 7},
        {R"({"theme": 8})", "theme", 0},
        {R"({"w": 359})", "w", 720},
        {R"({"w": 4000})", "w", 4000},
        {R"({"h": 2001})", "h", 168},
        {R"({"h": 120})", "h", 120},
        {R"({"trans_lang": 3})", "trans_lang", 0},
        {R"({"asr_lang": 3})", "asr_lang", 3},
        {R"({"src_mode": -1})", "src_mode", 0},
        {R"({"translate": true})", "translate", 0},
        {R"({"translate": 2})", "translate", 2},
        {R"({"punct": 5})", "punct", 1},
        {R"({"punct": 0})", "punct", 0},
        {R"({"punct_skip": -3})", "punct_skip", 1},
        {R"({"x": -7, "y": 99999999999})", "y", 2147483647},
        {R"({"w" : 	 800})", "w", 800},
        {R"({})", "ui_lang", -1},  // no key: not chosen yet, the first start takes the system's
        {R"({"ui_lang": 0})", "ui_lang", 0},
        {R"({"ui_lang": 1})", "ui_lang", 1},
        {R"({"ui_lang": 2})", "ui_lang", -1},
        {R"({"ui_lang": -1})", "ui_lang", -1},
    };
    for (const Case& c : cases) {
        AppConfig cfg = load_text(c.json);
        // A field name without a branch below leaves this at 0, so a row for a new field needs a
        // branch of its own, or it compares nothing from the record.
        int got = 0;
        std::string f = c.field;
        if (f == "orig_size")
            got = (int)cfg.orig_size;
        else if (f == "trans_size")
            got = (int)cfg.trans_size;
        else if (f == "opacity")
            got = cfg.opacity;
        else if (f == "theme")
            got = cfg.theme;
        else if (f == "w")
            got = cfg.w;
        else if (f == "h")
            got = cfg.h;
        else if (f == "trans_lang")
            got = cfg.trans_lang;
        else if (f == "asr_lang")
            got = cfg.asr_lang;
        else if (f == "src_mode")
            got = cfg.src_mode;
        else if (f == "translate")
            got = cfg.translate;
        else if (f == "punct")
            got = cfg.punct;
        else if (f == "punct_skip")
            got = cfg.punct_skip;
        else if (f == "y")
            got = cfg.y;
        else if (f == "ui_lang")
            got = cfg.ui_lang;
        EXPECT_EQ(got, c.want) << c.json;
    }
}

// The "#" is optional and a "0x" prefix is read too. With more than six digits the low 24 bits
// remain, so "#12345678" gives 0x345678. Text without a leading hex digit gives 0.
TEST_F(ConfigTest, ColoursWithAndWithoutHash) {
    struct Case {
        const char* value;
        uint32_t want;
    } cases[] = {
        {"#A0B1C2", 0xA0B1C2},  {"A0B1C2", 0xA0B1C2}, {"#12345678", 0x345678},
        {"0x00ff00", 0x00FF00}, {"zz", 0x000000},     {"#", 0x000000},
    };
    for (const Case& c : cases) {
        AppConfig cfg = load_text(std::string("{\"orig_color\": \"") + c.value + "\"}");
        EXPECT_EQ(cfg.orig_color, c.want) << c.value;
    }
}

// A file of 65536 bytes is read and one of 65537 is ignored as a whole. The width stands at the
// very start, so a loader that merely cut the text would still find 999; the default 720 shows
// that nothing was taken.
TEST_F(ConfigTest, FileSizeLimitIs64KiB) {
    std::string head = R"({"w": 999,)";
    for (size_t size : {size_t{65536}, size_t{65537}}) {
        // The head is 10 characters long, so for 65536 bytes this adds 65525 spaces and the
        // closing brace. The comma left in front of the brace does not stop the load.
        std::string text = head + std::string(size - head.size() - 1, ' ') + "}";
        ASSERT_EQ(text.size(), size);
        AppConfig cfg = load_text(text);
        EXPECT_EQ(cfg.w, size == 65536 ? 999 : 720) << size;
    }
}

TEST_F(ConfigTest, StringsAreCutAndReadWithTheirEscapes) {
    // The src_app value is 100 characters long and 63 of them are kept. The family value reaches
    // the file as a, two backslashes, b, and loads with a single backslash.
    AppConfig cfg = load_text("{\"src_app\": \"" + std::string(100, 'a') + "\", \"family\": \"a\\\\b\"}");
    EXPECT_EQ(std::string(cfg.src_app), std::string(63, 'a'));
    EXPECT_STREQ(cfg.family, "a\\b");
    cfg = load_text("{\"model_disabled\": \"asr_zh");  // no closing quote: the rest of the file
    EXPECT_STREQ(cfg.model_disabled, "asr_zh");
}

// The escaped quotes belong to the value of src_app, so the search for a key has to step over
// whole strings. A plain text search for "x" would stop at the 7 inside the value.
TEST_F(ConfigTest, KeyInsideAnEarlierStringValueIsNotTheMember) {
    AppConfig cfg = load_text(R"({"src_app": "say \"x\": 7, then", "x": 40})");
    EXPECT_EQ(cfg.x, 40);
    EXPECT_STREQ(cfg.src_app, "say \"x\": 7, then");
    // Here the only "x" is inside the string, so the default -1 stays.
    EXPECT_EQ(load_text(R"({"src_app": "say \"x\": 7"})").x, -1);
}

TEST_F(ConfigTest, EnvironmentOverridesWinAndReachTheNextSave) {
    // Both variables have to be set before load_text, since the overrides are applied during the
    // load and replace what the file says.
    ScopedEnv url("TQ_UPDATE_URL", "https://override.test");
    ScopedEnv token("TQ_UPDATE_TOKEN", "env-token");
    AppConfig cfg = load_text(R"({"update_url": "https://file.test", "update_token": "file-token"})");
    EXPECT_STREQ(cfg.update_url, "https://override.test");
    EXPECT_STREQ(cfg.update_token, "env-token");
    ASSERT_EQ(config_save_file(&cfg, path.c_str()), kOk);
    EXPECT_NE(read_file(path).find("https://override.test"), std::string::npos);
}

TEST_F(ConfigTest, DefaultsUseTheBuiltInServer) {
    AppConfig cfg = load_text("{}");
    EXPECT_STREQ(cfg.update_url, TQ_BUILTIN_UPDATE_URL);
    EXPECT_STREQ(cfg.update_token, TQ_BUILTIN_UPDATE_TOKEN);
    // The built-in token's length is fixed here as well, so a build setting with a token of
    // another length fails this test.
    EXPECT_EQ(strlen(cfg.update_token), 13u);
    // The line in the log repeats the defaults that the range table relies on: sizes 15 and 26,
    // position -1,-1 and window 720x168.
    EXPECT_NE(log_text().find("[cfg] 已读取 tarnquil.json：Microsoft YaHei UI 15/26 px, 窗口 -1,-1 720x168"),
              std::string::npos);
}

TEST_F(ConfigTest, QuotesInValuesCannotAddKeys) {
    AppConfig saved = sample();
    // Written without escaping, this value would end at its first quote and the rest would become
    // an update_url member of its own. The model_disabled value below tries the same with
    // auto_update.
    strcpy(saved.src_app, "x\",\"update_url\":\"http://evil");
    strcpy(saved.family, "back\\slash \"quoted\"");
    strcpy(saved.model_disabled, "asr_zh\",\"auto_update\": 1, \"x\":\"");
    ASSERT_EQ(config_save_file(&saved, path.c_str()), kOk);
    AppConfig loaded;
    config_load_file(&loaded, path.c_str());
    EXPECT_STREQ(loaded.src_app, saved.src_app);
    EXPECT_STREQ(loaded.family, saved.family);
    EXPECT_STREQ(loaded.model_disabled, saved.model_disabled);
    // The address and the 0 below are the values from sample(); a quote that got out of its string
    // would have changed them.
    EXPECT_STREQ(loaded.update_url, "https://example.test/tq");
    EXPECT_EQ(loaded.auto_update, 0);
    EXPECT_TRUE(same_settings(saved, loaded));
    // A key is matched only as a key, never as text inside another value.
    struct Case {
        // In the first row the key's name is a complete string value, which only its place, with
        // no colon behind it, tells from a key. In the third row the key occurs solely inside a
        // value, so the built-in address stays.
        const char* text;
        const char* url;
    } cases[] = {
        {R"({"src_app": "update_url", "update_url": "http://a"})", "http://a"},
        {R"({"src_app": "\"update_url\": \"http://evil\"", "update_url": "http://a"})", "http://a"},
        {R"({"src_app": "\"update_url\": \"http://evil\""})", TQ_BUILTIN_UPDATE_URL},
        {R"({"update_url" : "http://spaced"})", "http://spaced"},  // old files keep loading
    };
    for (const Case& c : cases) EXPECT_STREQ(load_text(c.text).update_url, c.url) << c.text;
    // A file from before the transcript folder could be chosen: the default folder.
    EXPECT_STREQ(load_text(R"({"model_disabled": "asr_zh"})").transcript_dir, "");
    EXPECT_STREQ(load_text(R"({"transcript_dir": "/media/disk/字幕"})").transcript_dir, "/media/disk/字幕");
}

// The list is split at commas and each item is compared in full, without trimming: " asr_zh" and
// "asr_zh_x" do not match "asr_zh". Empty items, as in "a,,asr_zh,", do no harm.
TEST_F(ConfigTest, ModelDisabledMatchesWholeItemsOnly) {
    AppConfig cfg;
    config_defaults(&cfg);
    config_publish(&cfg);
    struct Case {
        const char* list;
        const char* group;
        bool want;
    } cases[] = {
        {"", "asr_zh", false},        {"asr_zh", "asr_zh", true},    {"mt_zh_en,mt_en_zh", "mt_en_zh", true},
        {" asr_zh", "asr_zh", false}, {"asr_zh_x", "asr_zh", false}, {"a,,asr_zh,", "asr_zh", true},
    };
    for (const Case& c : cases) {
        // The record is changed after it was published and model_disabled sees the new list, so
        // publishing shares the record instead of copying it. It must therefore outlive its use.
        strcpy(cfg.model_disabled, c.list);
        EXPECT_EQ(model_disabled(c.group), c.want) << c.list;
    }
    // Withdraws the record before cfg goes out of scope. With none published, no group counts as
    // disabled.
    config_publish(nullptr);
    EXPECT_FALSE(model_disabled("asr_zh"));
}

// Recognition has a bilingual mode and translation has none, so number 3 gives "bilingual" for one
// and "auto" for the other.
TEST(ConfigModes, LanguageWordsFollowTheStoredNumbers) {
    struct Case {
        int lang;
        const char* asr;
        const char* trans;
    } cases[] = {
        {kAsrAuto, "auto", "auto"},           {kAsrZh, "zh", "zh"}, {kAsrEn, "en", "en"},
        {kAsrBilingual, "bilingual", "auto"}, {-1, "auto", "auto"}, {7, "auto", "auto"},  // out of range reads as auto
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(config_asr_lang_word(c.lang), c.asr) << c.lang;
        EXPECT_STREQ(config_trans_lang_word(c.lang), c.trans) << c.lang;
    }
    // Files already saved hold these numbers, so giving the constants other values would change
    // what those files select.
    EXPECT_EQ(kAsrZh, 1);  // the settings file's numbers
    EXPECT_EQ(kTransEn, 2);
    EXPECT_EQ(kSourceApp, 2);
    for (int lang = kAsrAuto; lang < kAsrLangCount; ++lang)
        EXPECT_EQ(config_asr_lang_from_word(config_asr_lang_word(lang)), lang);
    // Turning a word into a number does not fall back to auto: an unknown word or null gives -1,
    // so the caller can tell it from a real choice.
    EXPECT_EQ(config_asr_lang_from_word("auto_dual"), -1);
    EXPECT_EQ(config_asr_lang_from_word(nullptr), -1);
}
