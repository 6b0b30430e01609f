// The main-loop timer: its period can change, also from inside its own callback.
#include <gtest/gtest.h>

#include <vector>

#include "kit/kit.h"

namespace {

struct Ticks {
    std::vector<uint64_t> at;
    KitTimer* timer = nullptr;
    unsigned switch_to = 0;  // period set from inside the callback at the 3rd tick
};

void on_tick(void* ctx) {
    Ticks* t = static_cast<Ticks*>(ctx);
    t->at.push_back(kit_clock_us());
    if (t->at.size() == 3 && t->switch_to) kit_timer_period(t->timer, t->switch_to);
}

// Median gap between ticks after the first `skip` ticks, in ms.
double median_gap_ms(const Ticks& t, size_t skip) {
    std::vector<double> gaps;
    for (size_t i = skip + 1; i < t.at.size(); ++i) gaps.push_back((t.at[i] - t.at[i - 1]) / 1000.0);
    if (gaps.empty()) return 0;
    std::sort(gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

TEST(KitTimer, PeriodChangesFromOutsideAndInsideTheCallback) {
    Ticks t;
    t.timer = kit_timer_start(100, on_tick, &t);
    ASSERT_NE(t.timer, nullptr);
    kit_run_for_ms(450);
    size_t slow = t.at.size();
    EXPECT_GE(slow, 2u);
    EXPECT_LE(slow, 5u);
    kit_timer_period(t.timer, 33);
    EXPECT_EQ(kit_timer_get_period(t.timer), 33u);
    t.at.clear();
    kit_run_for_ms(660);
    // About 20 ticks at 33 ms; a loaded machine may lose some, but far more than the 6 of 100 ms.
    EXPECT_GE(t.at.size(), 10u);
    EXPECT_LT(median_gap_ms(t, 0), 60);

    // From inside the callback: 33 ms, then 150 ms from the 3rd tick on.
    t.at.clear();
    t.switch_to = 150;
    kit_run_for_ms(1200);
    EXPECT_EQ(kit_timer_get_period(t.timer), 150u);
    ASSERT_GE(t.at.size(), 5u);
    EXPECT_GT(median_gap_ms(t, 3), 120);
    kit_timer_stop(&t.timer);
    EXPECT_EQ(t.timer, nullptr);
    size_t stopped = t.at.size();
    kit_run_for_ms(200);
    EXPECT_EQ(t.at.size(), stopped);
}

}  // namespace
