// Choosers answered from a kit timer, as a user would answer them, while their loop runs.
#pragma once
#include <gtest/gtest.h>

#include "kit/kit.h"

struct KitAnswer {
    int confirm;
    int answered;
};

inline void kit_answer_open_chooser(void* ctx) {
    KitAnswer* a = static_cast<KitAnswer*>(ctx);
    if (!a->answered) a->answered = kit_chooser_answer(a->confirm);
}

// Runs `choose` with a timer that answers its chooser `confirm`; the chooser's result.
template <typename F>
bool kit_answered(int confirm, F choose) {
    KitAnswer a{confirm, 0};
    KitTimer* timer = kit_timer_start(100, kit_answer_open_chooser, &a);
    bool result = choose();
    kit_timer_stop(&timer);
    EXPECT_EQ(a.answered, 1);
    return result;
}
