// The save-file chooser and the popup menu as Win32 runs them: the chooser answered from a kit
// timer, the menu picked with keys typed on the X server while it is open.
#include <windows.h>

#include <cstring>

#include "kit/kit.h"
#include "kit_session.h"

namespace {

struct Answer {
    int confirm;
    int answered;
};

void answer_open_chooser(void* ctx) {
    Answer* a = static_cast<Answer*>(ctx);
    if (!a->answered) a->answered = kit_chooser_answer(a->confirm);
}

const KitFileType kTypes[] = {{"SubRip 字幕", "*.srt"}, {"WebVTT 字幕", "*.vtt"}};

}  // namespace

TEST(KitSaveChooser, ConfirmedGivesThePathInTheFolderCancelledWritesNothing) {
    KIT_SESSION_OR_RETURN();
    TempDir dir;
    for (int confirm : {0, 1}) {
        char path[1024] = "untouched";
        int type = -1;
        Answer a{confirm, 0};
        KitTimer* timer = kit_timer_start(100, answer_open_chooser, &a);
        bool ok =
            kit_save_choose(nullptr, "导出字幕", dir.path().c_str(), "字幕 1.srt", kTypes, 2, path, sizeof path, &type);
        kit_timer_stop(&timer);
        EXPECT_EQ(a.answered, 1);
        EXPECT_EQ(ok, confirm == 1);
        if (confirm) {
            // The folder as the system writes it, then the name as it was filled in.
            std::string got = path, want_name = "\\字幕 1.srt";
            ASSERT_GE(got.size(), want_name.size()) << got;
            EXPECT_EQ(got.substr(got.size() - want_name.size()), want_name);
            EXPECT_EQ(type, 0);
        } else {
            EXPECT_STREQ(path, "untouched");
            EXPECT_EQ(type, -1);
        }
    }
}

TEST(KitSaveChooser, PathThatDoesNotFitIsRefused) {
    KIT_SESSION_OR_RETURN();
    TempDir dir;
    char path[8];
    int type = -1;
    Answer a{1, 0};
    KitTimer* timer = kit_timer_start(100, answer_open_chooser, &a);
    EXPECT_FALSE(
        kit_save_choose(nullptr, nullptr, dir.path().c_str(), "long-enough.srt", kTypes, 2, path, sizeof path, &type));
    kit_timer_stop(&timer);
    EXPECT_EQ(a.answered, 1);
}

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
    ASSERT_TRUE(wait_until(
        [&] {
            kit_run_for_ms(20);
            return GetForegroundWindow() == hwnd;
        },
        10));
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
