// The token sealed with the key file, and saves that fail part-way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <string>

#include "base/config_token.h"
#include "base/engine_error.h"
#include "build_settings.h"
#include "config_fixture.h"
#include "platform/platform.h"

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
    EXPECT_EQ(token_seal("abcdef", sealed, sizeof sealed), kErrUnavailable);
    EXPECT_STREQ(sealed, "");
    EXPECT_EQ(read_file(key_path), key + "x");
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
    EXPECT_EQ(rc, kErrUnavailable);
    EXPECT_EQ(read_file(path), before);
    EXPECT_NE(log_text().find("[cfg] 写不进 " + path), std::string::npos);
    // Nothing but the settings file is left in the folder.
    std::string listing;
    run_command("ls -A '" + dir.path() + "'", &listing);
    EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
}

// A run that cannot read the token's key (a read-only or missing home folder) saves the settings
// with the stored token as it found it, so the next run with its key still has the token. Cases:
// the key is gone from the start (the token cannot be opened), or only when the save seals.
TEST_F(ConfigTest, TokenThatCannotBeReadOrSealedIsKeptAsStored) {
    write_file(dir.file("blocker"), "");
    for (bool gone_at_load : {true, false}) {
        AppConfig first = sample();
        ASSERT_EQ(config_save_file(&first, path.c_str()), kOk);
        const std::string text = read_file(path);
        size_t at = text.find("\"update_token\": \"tqp1:");
        ASSERT_NE(at, std::string::npos) << text;
        const std::string stored = text.substr(at, text.find('\n', at) - at);
        AppConfig cfg;
        {
            ScopedEnv no_key("XDG_CONFIG_HOME", gone_at_load ? dir.file("blocker").c_str() : nullptr);
            if (gone_at_load) {
                config_load_file(&cfg, path.c_str());
                EXPECT_STRNE(cfg.update_token, "secret-token-123");  // never handed out
            }
        }
        if (!gone_at_load) {
            config_load_file(&cfg, path.c_str());
            EXPECT_STREQ(cfg.update_token, "secret-token-123");
        }
        {
            ScopedEnv no_key("XDG_CONFIG_HOME", dir.file("blocker").c_str());
            cfg.w = 1000;  // some other change gets saved
            ASSERT_EQ(config_save_file(&cfg, path.c_str()), kOk);
        }
        std::string after = read_file(path);
        EXPECT_NE(after.find(stored), std::string::npos) << gone_at_load << "\n" << after;
        EXPECT_NE(after.find("\"w\": 1000"), std::string::npos) << after;
        AppConfig next;
        config_load_file(&next, path.c_str());
        EXPECT_STREQ(next.update_token, "secret-token-123") << gone_at_load;
    }
}
