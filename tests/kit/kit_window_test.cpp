// Top-level windows on the test desktop, managed by its window manager.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "kit_session.h"

TEST(KitWindow, RectAfterShowingIsWhereTheWindowStands) {
    KIT_SESSION_OR_RETURN();
    KitWindow* window = kit_window_create("Placed under test");
    ASSERT_NE(window, nullptr);
    kit_window_dialog_style(window);  // undecorated, as every window of the program
    kit_window_resize(window, 200, 100);
    kit_window_move(window, 300, 200);
    kit_window_show(window);
    // The window manager puts its frame there and maps the window into it, which moves the
    // window on the screen without a configure event.
    ASSERT_TRUE(wait_until(
        [] {
            kit_run_for_ms(20);
            return kit_session_run("xdotool search --onlyvisible --name '^Placed under test$' >/dev/null 2>&1") == 0;
        },
        10))
        << kit_session_state();
    kit_run_for_ms(100);
    KitRect r{};
    ASSERT_TRUE(kit_window_rect(window, &r));
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.y, 200);
    // A new size keeps the place: the server reports it within the frame.
    kit_window_resize(window, 250, 120);
    EXPECT_TRUE(wait_until(
        [&] {
            kit_run_for_ms(20);
            return kit_window_rect(window, &r) && r.width == 250;
        },
        10));
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.y, 200);
    kit_window_destroy(&window);
}
