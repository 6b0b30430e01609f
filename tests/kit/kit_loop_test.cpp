// The program entry: create, the loop until kit_quit, then destroy with the application object.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit_session.h"

namespace {

struct MainRun {
    int ticks;
    int quit_at;  // tick that quits
    int destroyed;
    KitTimer* timer;
};
MainRun g_run;

void tick(void*) {
    if (++g_run.ticks == g_run.quit_at) kit_quit();
}

void* create() {
    g_run.timer = kit_timer_start(20, tick, nullptr);
    return &g_run;
}

void destroy(void** app) {
    EXPECT_EQ(*app, &g_run);
    kit_timer_stop(&g_run.timer);
    ++g_run.destroyed;
}

}  // namespace

TEST(KitLoop, MainRunsUntilQuitThenDestroys) {
    KIT_SESSION_OR_RETURN();
    // One run per process: a quit is for good.
    g_run = MainRun{0, 3, 0, nullptr};
    EXPECT_EQ(kit_main(create, destroy), 0);
    EXPECT_EQ(g_run.destroyed, 1);
    EXPECT_EQ(g_run.ticks, 3);
}
