#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <string>

#include "base/app_log.h"
#include "base/config.h"
#include "base/config_token.h"
#include "base/engine_error.h"
#include "build_settings.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {
class ConfigTest : public ::testing::Test {
protected:
    TempDir dir;
    // The token key and the log go to this test's own folders.
    ScopedEnv cfg_home{"XDG_CONFIG_HOME", dir.file("config").c_str()};
    ScopedEnv log_home{"LOCALAPPDATA", dir.file("log").c_str()};
    ScopedEnv no_url{"TQ_UPDATE_URL", nullptr};
    ScopedEnv no_token{"TQ_UPDATE_TOKEN", nullptr};
    std::string path = dir.file("tarnquil.json");

    void SetUp() override { app_log_close(); }
    void TearDown() override { app_log_close(); }

    AppConfig load_text(const std::string& text) {
        write_file(path, text);
        AppConfig cfg;
        config_load_file(&cfg, path.c_str());
        return cfg;
    }
    std::string log_text() { return read_file(dir.file("log/Tarnquil/tarnquil.log")); }
};

AppConfig sample() {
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
    return c;
}
}  // namespace

TEST_F(ConfigTest, SaveThenLoadGivesTheSameRecordInThirtyLines) {
    AppConfig saved = sample();
    ASSERT_EQ(config_save_file(&saved, path.c_str()), kOk);
    std::string text = read_file(path);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 30);
    EXPECT_EQ(text.substr(0, 20), "{\n  \"appearance\": {\n");
    EXPECT_NE(text.find("    \"orig_color\": \"#123456\",\n"), std::string::npos);
    EXPECT_NE(text.find("  \"model_disabled\": \"asr_zh,mt_en_zh\"\n}\n"), std::string::npos);
    AppConfig loaded;
    config_load_file(&loaded, path.c_str());
    EXPECT_EQ(memcmp(&saved, &loaded, sizeof saved), 0);
}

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
    };
    for (const Case& c : cases) {
        AppConfig cfg = load_text(c.json);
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
        EXPECT_EQ(got, c.want) << c.json;
    }
}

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

TEST_F(ConfigTest, FileSizeLimitIs64KiB) {
    std::string head = R"({"w": 999,)";
    for (size_t size : {size_t{65536}, size_t{65537}}) {
        std::string text = head + std::string(size - head.size() - 1, ' ') + "}";
        ASSERT_EQ(text.size(), size);
        AppConfig cfg = load_text(text);
        EXPECT_EQ(cfg.w, size == 65536 ? 999 : 720) << size;
    }
}

TEST_F(ConfigTest, StringsAreCutAndReadWithTheirEscapes) {
    AppConfig cfg = load_text("{\"src_app\": \"" + std::string(100, 'a') + "\", \"family\": \"a\\\\b\"}");
    EXPECT_EQ(std::string(cfg.src_app), std::string(63, 'a'));
    EXPECT_STREQ(cfg.family, "a\\b");
    cfg = load_text("{\"model_disabled\": \"asr_zh");  // no closing quote: the rest of the file
    EXPECT_STREQ(cfg.model_disabled, "asr_zh");
}

TEST_F(ConfigTest, KeyInsideAnEarlierStringValueIsNotTheMember) {
    AppConfig cfg = load_text(R"({"src_app": "say \"x\": 7, then", "x": 40})");
    EXPECT_EQ(cfg.x, 40);
    EXPECT_STREQ(cfg.src_app, "say \"x\": 7, then");
    EXPECT_EQ(load_text(R"({"src_app": "say \"x\": 7"})").x, -1);
}

TEST_F(ConfigTest, EnvironmentOverridesWinAndReachTheNextSave) {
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
    EXPECT_EQ(strlen(cfg.update_token), 13u);
    EXPECT_NE(log_text().find("[cfg] 已读取 tarnquil.json：Microsoft YaHei UI 15/26 px, 窗口 -1,-1 720x168"),
              std::string::npos);
}

TEST_F(ConfigTest, TokenIsSealedInTheFileAndNeverLogged) {
    AppConfig cfg = sample();
    ASSERT_EQ(config_save_file(&cfg, path.c_str()), kOk);
    std::string text = read_file(path);
    EXPECT_EQ(text.find("secret-token-123"), std::string::npos);
    EXPECT_NE(text.find("\"update_token\": \"tqp1:"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(dir.file("config/tarnquil/token.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("config/tarnquil").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Two saves of the same token differ (fresh nonce) and both read back.
    ASSERT_EQ(config_save_file(&cfg, path.c_str()), kOk);
    EXPECT_NE(read_file(path), text);
    AppConfig back;
    config_load_file(&back, path.c_str());
    EXPECT_STREQ(back.update_token, "secret-token-123");
    EXPECT_EQ(log_text().find("secret-token-123"), std::string::npos);
}

TEST_F(ConfigTest, SealedTokenThatCannotBeOpenedCountsAsNone) {
    struct Case {
        const char* stored;
        const char* want;
    } cases[] = {
        {"plain-token", "plain-token"},  // no seal prefix: taken as it stands
        {"tqp1:not base64!", TQ_BUILTIN_UPDATE_TOKEN},
        {"tqp1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", TQ_BUILTIN_UPDATE_TOKEN},
    };
    for (const Case& c : cases) {
        AppConfig cfg = load_text(std::string("{\"update_token\": \"") + c.stored + "\"}");
        EXPECT_STREQ(cfg.update_token, c.want) << c.stored;
    }
    // A sealed value whose key is gone (another user, a new machine) is never handed out.
    char sealed[kTokenStoredCap];
    ASSERT_EQ(token_seal("abc", sealed, sizeof sealed), kOk);
    ASSERT_EQ(remove(dir.file("config/tarnquil/token.key").c_str()), 0);
    char out[128];
    EXPECT_EQ(token_unseal(sealed, out, sizeof out), kTokenUnreadable);
    EXPECT_STREQ(out, "");
    EXPECT_FALSE(plat_file_exists(dir.file("config/tarnquil/token.key").c_str()));  // reading makes no key
    AppConfig cfg = load_text(std::string("{\"update_token\": \"") + sealed + "\"}");
    EXPECT_STREQ(cfg.update_token, TQ_BUILTIN_UPDATE_TOKEN);
}

// With the right key at hand, only an untouched sealed value opens: any changed byte, another key
// or a key file of the wrong size leaves it unreadable, and a bad key file is never replaced.
TEST_F(ConfigTest, SealedTokenOpensOnlyUntouchedAndWithItsOwnKey) {
    const std::string key_path = dir.file("config/tarnquil/token.key");
    char sealed[kTokenStoredCap];
    ASSERT_EQ(token_seal("abcdef", sealed, sizeof sealed), kOk);
    const std::string good = sealed, key = read_file(key_path);
    ASSERT_EQ(token_seal("", sealed, sizeof sealed), kOk);
    const std::string empty = sealed;
    ASSERT_EQ(key.size(), 32u);
    ASSERT_EQ(good.size(), 5u + 48u);  // "tqp1:" + base64 of nonce 12, text 6, tag 16
    auto flip = [](std::string s, size_t at) {
        s[at] = s[at] == 'A' ? 'B' : 'A';
        return s;
    };
    struct Case {
        const char* what;
        std::string stored;
        std::string key;
        int want;
        const char* text;
    } cases[] = {
        {"untouched", good, key, kTokenOpened, "abcdef"},
        {"empty token", empty, key, kTokenOpened, ""},
        {"nonce changed", flip(good, 5), key, kTokenUnreadable, ""},
        {"text changed", flip(good, 5 + 20), key, kTokenUnreadable, ""},
        {"last tag byte changed", flip(good, 5 + 44), key, kTokenUnreadable, ""},
        {"another key", good, std::string(32, 'k'), kTokenUnreadable, ""},
        {"key file one byte long", good, key + "x", kTokenUnreadable, ""},
        {"key file one byte short", good, key.substr(0, 31), kTokenUnreadable, ""},
    };
    for (const Case& c : cases) {
        write_file(key_path, c.key);
        char out[128] = "left over";
        EXPECT_EQ(token_unseal(c.stored.c_str(), out, sizeof out), c.want) << c.what;
        EXPECT_STREQ(out, c.text) << c.what;
    }
    // The opened text must fit with its terminator.
    write_file(key_path, key);
    char out[8];
    EXPECT_EQ(token_unseal(good.c_str(), out, 6), kTokenUnreadable);
    EXPECT_EQ(token_unseal(good.c_str(), out, 7), kTokenOpened);
    EXPECT_STREQ(out, "abcdef");
    // A key file of the wrong size is kept as it is (it may be the user's to mend): nothing is sealed.
    write_file(key_path, key + "x");
    EXPECT_EQ(token_seal("abcdef", sealed, sizeof sealed), kErrFailed);
    EXPECT_STREQ(sealed, "");
    EXPECT_EQ(read_file(key_path), key + "x");
}

TEST_F(ConfigTest, QuotesInValuesCannotAddKeys) {
    AppConfig saved = sample();
    strcpy(saved.src_app, "x\",\"update_url\":\"http://evil");
    strcpy(saved.family, "back\\slash \"quoted\"");
    strcpy(saved.model_disabled, "asr_zh\",\"auto_update\": 1, \"x\":\"");
    ASSERT_EQ(config_save_file(&saved, path.c_str()), kOk);
    AppConfig loaded;
    config_load_file(&loaded, path.c_str());
    EXPECT_STREQ(loaded.src_app, saved.src_app);
    EXPECT_STREQ(loaded.family, saved.family);
    EXPECT_STREQ(loaded.model_disabled, saved.model_disabled);
    EXPECT_STREQ(loaded.update_url, "https://example.test/tq");
    EXPECT_EQ(loaded.auto_update, 0);
    EXPECT_EQ(memcmp(&saved, &loaded, sizeof saved), 0);
    // A key is matched only as a key, never as text inside another value.
    struct Case {
        const char* text;
        const char* url;
    } cases[] = {
        {R"({"src_app": "update_url", "update_url": "http://a"})", "http://a"},
        {R"({"src_app": "\"update_url\": \"http://evil\"", "update_url": "http://a"})", "http://a"},
        {R"({"src_app": "\"update_url\": \"http://evil\""})", TQ_BUILTIN_UPDATE_URL},
        {R"({"update_url" : "http://spaced"})", "http://spaced"},  // old files keep loading
    };
    for (const Case& c : cases) EXPECT_STREQ(load_text(c.text).update_url, c.url) << c.text;
}

TEST_F(ConfigTest, TokenWithoutAKeyIsNotWrittenInTheClear) {
    write_file(dir.file("blocker"), "");
    ScopedEnv cfg_home2("XDG_CONFIG_HOME", dir.file("blocker").c_str());
    AppConfig cfg = sample();
    ASSERT_EQ(config_save_file(&cfg, path.c_str()), kOk);
    EXPECT_EQ(read_file(path).find("secret-token-123"), std::string::npos);
    EXPECT_NE(read_file(path).find("\"update_token\": \"\""), std::string::npos);
}

TEST_F(ConfigTest, FailedSaveLeavesThePreviousFile) {
    AppConfig first = sample();
    ASSERT_EQ(config_save_file(&first, path.c_str()), kOk);
    std::string before = read_file(path);
    // A full disk: writes fail part-way once the file reaches 100 bytes.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old, low;
    getrlimit(RLIMIT_FSIZE, &old);
    low = old;
    low.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &low);
    AppConfig second = first;
    second.w = 1234;
    int rc = config_save_file(&second, path.c_str());
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(rc, kErrFailed);
    EXPECT_EQ(read_file(path), before);
    EXPECT_NE(log_text().find("[cfg] 写不进 " + path), std::string::npos);
    // Nothing but the settings file is left in the folder.
    std::string listing;
    run_command("ls -A '" + dir.path() + "'", &listing);
    EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
}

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
        strcpy(cfg.model_disabled, c.list);
        EXPECT_EQ(model_disabled(c.group), c.want) << c.list;
    }
    config_publish(nullptr);
    EXPECT_FALSE(model_disabled("asr_zh"));
}
