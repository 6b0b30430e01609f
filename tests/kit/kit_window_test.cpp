// Top-level windows on the test desktop, managed by its window manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    ASSERT_TRUE(kit_pump_until([] { return kit_session_shows("Placed under test"); }, 10)) << kit_session_state();
    kit_run_for_ms(100);
    KitRect r{};
    ASSERT_TRUE(kit_window_rect(window, &r));
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.y, 200);
    // A new size keeps the place: the server reports it within the frame.
    kit_window_resize(window, 250, 120);
    EXPECT_TRUE(kit_pump_until([&] { return kit_window_rect(window, &r) && r.width == 250; }, 10));
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.y, 200);
    kit_window_destroy(&window);
}

namespace {

// What the view was told, in order.
struct Pointer {
    std::vector<std::string> events;
    KitMouseEvent last_down{}, last_move{}, last_up{};
    int wheel_steps = 0;
};

void note(Pointer* p, const char* what) { p->events.push_back(what); }

}  // namespace

// Pointer moves, a drag that leaves the window (the view keeps getting it), the wheel, entering
// and leaving, as the view's handlers see them; the pointer as the kit reads it.
TEST(KitWindow, PointerEventsReachTheView) {
    KIT_SESSION_OR_RETURN();
    if (kit_session_run("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool to move the pointer with";
    kit_session_run("xdotool mousemove 1000 700");
    KitViewHandlers handlers{};
    handlers.draw = [](void*, KitDraw* d, float, float) { kit_draw_clear(d, 0xFF336699u); };
    handlers.mouse_down = [](void* ctx, const KitMouseEvent* ev) {
        Pointer* p = static_cast<Pointer*>(ctx);
        p->last_down = *ev;
        note(p, "down");
    };
    handlers.mouse_up = [](void* ctx, const KitMouseEvent* ev) {
        Pointer* p = static_cast<Pointer*>(ctx);
        p->last_up = *ev;
        note(p, "up");
    };
    handlers.mouse_move = [](void* ctx, const KitMouseEvent* ev) {
        Pointer* p = static_cast<Pointer*>(ctx);
        p->last_move = *ev;
        note(p, "move");
    };
    handlers.enter = [](void* ctx) { note(static_cast<Pointer*>(ctx), "enter"); };
    handlers.exit = [](void* ctx) { note(static_cast<Pointer*>(ctx), "exit"); };
    handlers.wheel = [](void* ctx, const KitWheelEvent* ev) {
        Pointer* p = static_cast<Pointer*>(ctx);
        p->wheel_steps += ev->steps;
        note(p, "wheel");
    };
    Pointer p;
    KitWindow* window = kit_window_create("Pointer under test");
    ASSERT_NE(window, nullptr);
    kit_window_set_view(window, kit_view_create(200, 100, &handlers, &p));
    kit_window_dialog_style(window);
    kit_window_resize(window, 200, 100);
    kit_window_move(window, 300, 200);
    kit_window_show(window);
    ASSERT_TRUE(kit_pump_until([] { return kit_session_shows("Pointer under test"); }, 10)) << kit_session_state();
    kit_run_for_ms(300);
    // Runs an xdotool command and waits until the view is told `until` (crossings may follow).
    auto step = [&](const std::string& xdotool, const char* until) {
        size_t from = p.events.size();
        ASSERT_EQ(kit_session_run("xdotool " + xdotool), 0);
        EXPECT_TRUE(kit_pump_until(
            [&] {
                for (size_t i = from; i < p.events.size(); ++i)
                    if (p.events[i] == until) return true;
                return false;
            },
            5))
            << xdotool << " did not give " << until;
    };
    step("mousemove 350 250", "move");
    EXPECT_EQ(p.last_move.x, 50);
    EXPECT_EQ(p.last_move.y, 50);
    EXPECT_EQ(p.last_move.buttons_down, 0);
    int px = 0, py = 0, left = -1;
    EXPECT_TRUE(kit_pointer(&px, &py, &left));
    EXPECT_EQ(px, 350);
    EXPECT_EQ(py, 250);
    EXPECT_EQ(left, 0);
    step("mousedown 1", "down");
    EXPECT_TRUE(kit_pump_until([&] { return kit_pointer(&px, &py, &left) && left == 1; }, 5));
    EXPECT_EQ(p.last_down.button, kKitButtonLeft);
    EXPECT_EQ(p.last_down.screen_x, 350);
    EXPECT_EQ(p.last_down.screen_y, 250);
    step("mousemove 600 450", "move");  // outside the window, the button held
    EXPECT_EQ(p.last_move.x, 300);
    EXPECT_EQ(p.last_move.y, 250);
    EXPECT_EQ(p.last_move.screen_x, 600);
    EXPECT_EQ(p.last_move.buttons_down & 1, 1);
    step("mouseup 1", "up");
    EXPECT_EQ(p.last_up.button, kKitButtonLeft);
    step("mousemove 360 260", "move");
    step("click 4", "wheel");  // turned away from the user
    EXPECT_EQ(p.wheel_steps, 1);
    step("mousemove 1000 700", "exit");
    ASSERT_FALSE(p.events.empty());
    EXPECT_EQ(p.events.front(), "enter");
    kit_window_destroy(&window);
}
