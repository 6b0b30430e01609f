// The pure text rules of the recogniser binding.
#include <gtest/gtest.h>

#include <string>

#include "asr/asr_text.h"

TEST(AsrText, Score) {
    struct Case {
        const char* text;
        float score;
    } cases[] = {
        {"", 0.0f},
        {"abc", 0.45f + 3.0f / 14.0f * 0.55f},  // ≈ 0.5679
        {"aaaa", 0.25f * 0.45f + 4.0f / 14.0f * 0.55f},
        {"好好", 0.5f * 0.45f + 2.0f / 14.0f * 0.55f},  // same lead byte twice
        {"abcdefghijklmnopqrst", 0.45f + 0.55f},        // length part capped at 1
    };
    for (const Case& c : cases) EXPECT_NEAR(text_score(c.text), c.score, 1e-5) << c.text;
    EXPECT_NEAR(text_score("abc"), 0.5679f, 1e-4);
}

TEST(AsrText, CapitalsAreNormalised) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"HELLO. I AM HERE", "Hello. I am here"},
        {"Hello World", "Hello World"},
        {"WHAT? YES! \"OK\" I'M FINE, I", "What? Yes! \"Ok\" I'm fine, I"},
        {"你好 HELLO", "你好 hello"},  // a leading non-letter ends the capitalised start
        {"A", "A"},                    // fewer than two letters
        {"ABCDEFGHIj", "Abcdefghij"},  // 9 of 10 upper-case is enough
        {"ABCDEFGHij", "ABCDEFGHij"},  // 8 of 10 is not
        {"OK I", "Ok I"},
        {"THIS IS IT", "This is it"},  // only a lone i becomes I
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        asr_normalize_caps(text.data());
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(AsrText, CleanTrimsSpacesAndLineEnds) {
    char out[8];
    asr_clean_text("  hi \r\n ", out, sizeof out);
    EXPECT_STREQ(out, "hi");
    asr_clean_text(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
    asr_clean_text("\tabcdefghij", out, sizeof out);  // only spaces are stripped in front; cut to 7 bytes
    EXPECT_STREQ(out, "\tabcdef");
}

TEST(AsrText, DualPickNeedsAClearMargin) {
    struct Case {
        int chosen;
        float s0, s1;
        int pick;
    } cases[] = {
        {0, 0.50f, 0.74f, 0},  // 0.74 does not beat 0.50 * 1.4 + 0.05
        {0, 0.50f, 0.76f, 1}, {1, 0.76f, 0.50f, 0}, {1, 0.74f, 0.50f, 1}, {-1, 0.0f, 0.0f, 0}, {-1, 0.2f, 0.3f, 1},
    };
    for (const Case& c : cases) {
        float score[2] = {c.s0, c.s1};
        EXPECT_EQ(asr_dual_pick(c.chosen, score), c.pick) << c.chosen << " " << c.s0 << " " << c.s1;
    }
}
