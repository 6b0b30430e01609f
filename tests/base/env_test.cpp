// The developer switches' readers: unset and empty are the same, flags need a leading "1",
// numbers are held within their range.
#include <gtest/gtest.h>

#include "base/env.h"
#include "support/test_support.h"

namespace {

TEST(Env, TextFlagAndClampedNumber) {
    struct Case {
        const char* value;  // null: unset
        const char* text;   // null: env_text gives null
        bool flag;
        long long number;  // env_clamped(fallback 7, range 2..50)
    } cases[] = {
        {nullptr, nullptr, false, 7}, {"", nullptr, false, 7},      {"1", "1", true, 2},
        {"10", "10", true, 10},       {"0", "0", false, 2},         {"yes", "yes", false, 2},
        {"99", "99", false, 50},      {"12abc", "12abc", true, 12}, {"-3", "-3", false, 2},
    };
    for (const Case& c : cases) {
        ScopedEnv env("TQ_ENV_TEST", c.value);
        const char* text = env_text("TQ_ENV_TEST");
        if (c.text)
            EXPECT_STREQ(text, c.text);
        else
            EXPECT_EQ(text, nullptr) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(env_flag("TQ_ENV_TEST"), c.flag) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(env_clamped("TQ_ENV_TEST", 7, 2, 50), c.number) << (c.value ? c.value : "(unset)");
    }
}

}  // namespace
