// The token protected by the system for the user (DPAPI), as the settings file stores it.
#include <gtest/gtest.h>

#include <string>

#include "base/config_token.h"
#include "base/engine_error.h"
#include "build_settings.h"
#include "config_fixture.h"

TEST_F(ConfigTest, TokenIsProtectedForTheUserAndOpensAgain) {
    AppConfig cfg = sample();
    ASSERT_EQ(config_save_file(&cfg, path.c_str()), kOk);
    std::string text = read_file(path);
    EXPECT_EQ(text.find("secret-token-123"), std::string::npos);
    EXPECT_EQ(text.find("tqp1:"), std::string::npos);  // the system's form: base64 of its blob
    AppConfig back;
    config_load_file(&back, path.c_str());
    EXPECT_STREQ(back.update_token, "secret-token-123");
    EXPECT_EQ(log_text().find("secret-token-123"), std::string::npos);
    // The longest token fits in its stored form.
    std::string longest(127, 't');
    char stored[kTokenStoredCap], out[128];
    ASSERT_EQ(token_seal(longest.c_str(), stored, sizeof stored), kOk);
    EXPECT_EQ(token_unseal(stored, out, sizeof out), kTokenOpened);
    EXPECT_EQ(out, longest);
}

// Protected data that does not open here is never sent as a token; anything that is not
// protected data (an old plain token, even one that happens to be base64) is taken as it stands.
TEST_F(ConfigTest, ProtectedTokenOpensOnlyUntouched) {
    char stored[kTokenStoredCap];
    ASSERT_EQ(token_seal("abcdef", stored, sizeof stored), kOk);
    std::string good = stored;
    std::string changed = good;
    size_t at = good.size() - 40;  // in the encrypted data, which the blob's checksum covers
    changed[at] = changed[at] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string stored;
        int want;
        const char* text;
    } cases[] = {
        {"untouched", good, kTokenOpened, "abcdef"},
        {"one character changed", changed, kTokenUnreadable, ""},
        {"plain", "plain-token", kTokenPlain, "plain-token"},
        {"plain base64", "QUJDRA==", kTokenPlain, "QUJDRA=="},
    };
    for (const Case& c : cases) {
        char out[128] = "left over";
        EXPECT_EQ(token_unseal(c.stored.c_str(), out, sizeof out), c.want) << c.what;
        EXPECT_STREQ(out, c.text) << c.what;
    }
    AppConfig cfg = load_text("{\"update_token\": \"" + changed + "\"}");
    EXPECT_STREQ(cfg.update_token, TQ_BUILTIN_UPDATE_TOKEN);
}
