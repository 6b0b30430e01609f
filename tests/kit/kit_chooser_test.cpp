// The font and colour choosers as the system runs them, answered from a kit timer as a user would.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/kit.h"
#include "kit_session.h"

namespace {

// Answers the open chooser from the main loop that runs it.
struct Answer {
    int confirm;
    int answered;
};

void answer_open_chooser(void* ctx) {
    Answer* a = static_cast<Answer*>(ctx);
    if (!a->answered) a->answered = kit_chooser_answer(a->confirm);
}

// Runs `choose` with a timer that answers the chooser `confirm`; the chooser's result.
template <typename F>
bool answered(int confirm, F choose) {
    Answer a{confirm, 0};
    KitTimer* timer = kit_timer_start(100, answer_open_chooser, &a);
    bool result = choose();
    kit_timer_stop(&timer);
    EXPECT_EQ(a.answered, 1);
    return result;
}

class KitChooser : public ::testing::Test {
protected:
    void SetUp() override { KIT_SESSION_OR_RETURN(); }
};

}  // namespace

TEST_F(KitChooser, NoneOpenNothingToAnswer) {
    EXPECT_FALSE(kit_chooser_answer(1));
    EXPECT_FALSE(kit_chooser_answer(0));
}

TEST_F(KitChooser, FontConfirmedGivesTheFamilyAndSizeCancelledWritesNothing) {
    for (int confirm : {0, 1}) {
        char family[64] = "untouched";
        float size = -1;
        bool ok = answered(
            confirm, [&] { return kit_font_choose(nullptr, "DejaVu Sans", 20, 0, family, sizeof family, &size); });
        EXPECT_EQ(ok, confirm == 1);
        EXPECT_STREQ(family, confirm ? "DejaVu Sans" : "untouched");
        EXPECT_FLOAT_EQ(size, confirm ? 20 : -1);
    }
}

TEST_F(KitChooser, ColourConfirmedGivesTheColourCancelledWritesNothing) {
    for (int confirm : {0, 1}) {
        uint32_t rgb = 0xDEAD01;
        bool ok = answered(confirm, [&] { return kit_color_choose(nullptr, 0x3366CC, &rgb); });
        EXPECT_EQ(ok, confirm == 1);
        EXPECT_EQ(rgb, confirm ? 0x3366CCu : 0xDEAD01u);
    }
}
