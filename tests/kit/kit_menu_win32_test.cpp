// Popup menus as Win32 runs them: picked with keys typed on the X server while they are open, or
// opened by a right press on the overlay and picked with a click.
#include <windows.h>

#include "kit/kit.h"
#include "kit_session.h"

namespace {

struct Picked {
    int which;
};

void pick_first(void* ctx) { static_cast<Picked*>(ctx)->which = 1; }
void pick_radio(void* ctx) { static_cast<Picked*>(ctx)->which = 2; }
void pick_sub(void* ctx) { static_cast<Picked*>(ctx)->which = 3; }

// Closes a menu that the keys never reached, so that a failure does not hang the test.
void close_menu(void*) { EndMenu(); }

}  // namespace

// Keys typed while the menu is open choose an item: its action runs once the menu has closed.
TEST(KitMenu, KeysPickItemsOfTheMenuAndItsSubmenu) {
    KIT_SESSION_OR_RETURN();
    if (kit_session_run("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool to type with";
    Picked picked{0};
    KitMenu* menu = kit_menu_create();
    ASSERT_NE(menu, nullptr);
    // The keys go to the window with the focus, which then owns the menu.
    KitWindow* window = kit_window_create("Menu owner");
    ASSERT_NE(window, nullptr);
    kit_window_on_escape(
        window, [](void*) {}, nullptr);  // takes the focus as it shows
    kit_window_resize(window, 200, 100);
    kit_window_move(window, 100, 100);
    kit_window_show(window);
    HWND hwnd = FindWindowW(nullptr, L"Menu owner");
    ASSERT_TRUE(kit_pump_until([&] { return GetForegroundWindow() == hwnd; }, 10));
    kit_run_for_ms(200);
    KitTimer* watchdog = kit_timer_start(8000, close_menu, nullptr);
    const struct {
        const char* keys;
        int which;
    } kCases[] = {
        {"Down Return", 1},
        {"Down Down Return", 2},
        {"Down Down Down Right Return", 3},
        {"Escape", 0},
    };
    for (const auto& c : kCases) {
        kit_menu_clear(menu);
        kit_menu_item(menu, "第一项", kKitKeyL, kKitModControl | kKitModAlt, pick_first, &picked);
        kit_menu_check(menu, "单选", 1, 1, 0, 0, pick_radio, &picked);
        KitMenu* sub = kit_menu_submenu(menu, "子菜单");
        ASSERT_NE(sub, nullptr);
        kit_menu_item(sub, "子项", 0, 0, pick_sub, &picked);
        kit_menu_separator(menu);
        picked.which = 0;
        // Typed from the background once the menu has had time to open.
        ASSERT_EQ(kit_session_run(std::string("(sleep 1; xdotool key ") + c.keys + ") >/dev/null 2>&1 &"), 0);
        kit_menu_popup(menu, window);  // returns when the menu closes
        EXPECT_EQ(picked.which, c.which) << c.keys;
    }
    kit_timer_stop(&watchdog);
    kit_menu_destroy(&menu);
    EXPECT_EQ(menu, nullptr);
    kit_window_destroy(&window);
}

namespace {

struct RightClick {
    KitMenu* menu;
    KitWindow* window;
    int presses;
};

void pop_up_on_right(void* ctx, const KitMouseEvent* ev) {
    RightClick* r = static_cast<RightClick*>(ctx);
    ++r->presses;
    if (ev->button == kKitButtonRight) kit_menu_popup(r->menu, r->window);
}

}  // namespace

// The overlay's way: a right press on a window that is never active opens the menu at the
// pointer, and a click on an item runs its action.
TEST(KitMenu, RightPressOnTheOverlayOpensItAndAClickPicks) {
    KIT_SESSION_OR_RETURN();
    if (kit_session_run("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool to click with";
    Picked picked{0};
    RightClick r{kit_menu_create(), nullptr, 0};
    ASSERT_NE(r.menu, nullptr);
    kit_menu_item(r.menu, "第一项", 0, 0, pick_first, &picked);
    kit_menu_item(r.menu, "第二项", 0, 0, pick_radio, &picked);
    KitViewHandlers handlers{};
    handlers.draw = [](void*, KitDraw* d, float, float) { kit_draw_clear(d, 0xFF00FF00u); };
    handlers.mouse_down = pop_up_on_right;
    r.window = kit_window_create("Menu overlay");
    ASSERT_NE(r.window, nullptr);
    kit_window_set_view(r.window, kit_view_create(240, 120, &handlers, &r));
    kit_window_resize(r.window, 240, 120);
    kit_window_move(r.window, 200, 200);
    kit_window_overlay_style(r.window);
    kit_window_show(r.window);
    ASSERT_TRUE(kit_pump_until([] { return kit_session_shows("Menu overlay"); }, 10)) << kit_session_state();
    kit_run_for_ms(200);
    KitTimer* watchdog = kit_timer_start(8000, close_menu, nullptr);
    // The first item lies just right of and below the pointer where the menu opened.
    ASSERT_EQ(kit_session_run("xdotool mousemove 260 240 click 3; (sleep 1; xdotool mousemove 290 250 click 1) "
                              ">/dev/null 2>&1 &"),
              0);
    EXPECT_TRUE(kit_pump_until([&] { return picked.which != 0; }, 10));
    EXPECT_EQ(picked.which, 1);
    EXPECT_EQ(r.presses, 1);
    EXPECT_NE(GetForegroundWindow(), FindWindowW(nullptr, L"Menu overlay"));
    kit_timer_stop(&watchdog);
    kit_window_destroy(&r.window);
    kit_menu_destroy(&r.menu);
}
