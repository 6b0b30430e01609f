// The overlay window on a private X server: moving it by a press in its interior and resizing it
// by its edges, driven by real pointer events and the timer's polling.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "overlay/overlay.h"
#include "support/x_session.h"

namespace {
constexpr int kX = 200, kY = 300, kW = 720, kH = 168;

void pointer(const char* action, int x = 0, int y = 0) {
    char cmd[128];
    if (x || y)
        snprintf(cmd, sizeof cmd, "xdotool mousemove %d %d %s", x, y, action);
    else
        snprintf(cmd, sizeof cmd, "xdotool %s", action);
    desktop_run(cmd);
    kit_run_for_ms(300);  // a few polls of the timer see the new state
}

// GTK stays bound to the first display it opens, so the whole suite shares one X server.
class OverlayWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x_ = new XSession; }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(x_->ready()) << x_->error();
        // The first connection to a freshly started server now and then fails on a loaded machine.
        ASSERT_TRUE(wait_until([] { return kit_init(); }, 10));
        app_ = std::make_unique<Overlay>();
        Overlay* app = app_.get();
        overlay_defaults(app);
        config_defaults(&app->config);
        app->font_orig = kit_font_system(15, kKitFontRegular);
        app->font_trans = kit_font_system(26, kKitFontBold);
        app->font_icon = kit_font_system(12, kKitFontRegular);
        app->font_hint = app->font_icon;
        app->view = kit_view_create(kW, kH, &kOverlayViewHandlers, app);
        app->window = kit_window_create("Overlay under test");
        ASSERT_NE(app->window, nullptr);
        kit_window_set_view(app->window, app->view);
        kit_window_min_size(app->window, kOverlayMinW, kOverlayMinH);
        kit_window_overlay_style(app->window);
        kit_window_resize(app->window, kW, kH);
        kit_window_move(app->window, kX, kY);
        kit_window_show(app->window);
        OverlayState* os = overlay_state();
        os->native = app->window;
        os->timer = kit_timer_start(kTickFastMs, overlay_on_timer, app);
        kit_window_move(app->window, kX, kY);
        KitRect r{};
        ASSERT_TRUE(wait_until(
            [&] {
                kit_run_for_ms(50);
                return kit_window_rect(app->window, &r) && r.x == kX && r.y == kY && r.width == kW;
            },
            20))
            << r.x << "," << r.y << " " << r.width << "x" << r.height << "\n"
            << x_->state();
    }
    void TearDown() override {
        OverlayState* os = overlay_state();
        kit_timer_stop(&os->timer);
        os->native = nullptr;
        if (app_) {
            kit_window_destroy(&app_->window);
            kit_font_destroy(&app_->font_orig);
            kit_font_destroy(&app_->font_trans);
            kit_font_destroy(&app_->font_icon);
        }
    }
    // Waits until the window has settled at the rectangle.
    bool lands_at(int x, int y, int w, int h) {
        KitRect r{};
        bool ok = wait_until(
            [&] {
                kit_run_for_ms(50);
                return kit_window_rect(app_->window, &r) && r.x == x && r.y == y && r.width == w && r.height == h;
            },
            10);
        if (!ok) ADD_FAILURE() << "window at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        return ok;
    }

    // A shown dialog-styled window with an empty view.
    static KitWindow* show_dialog(const char* title, int x, int y, int w, int h) {
        KitWindow* dialog = kit_window_create(title);
        if (!dialog) return nullptr;
        kit_window_set_view(dialog, kit_view_create(w, h, nullptr, nullptr));
        kit_window_dialog_style(dialog);
        kit_window_resize(dialog, w, h);
        kit_window_move(dialog, x, y);
        kit_window_show(dialog);
        return dialog;
    }

    static XSession* x_;
    std::unique_ptr<Overlay> app_;
};
XSession* OverlayWindow::x_ = nullptr;
}  // namespace

TEST_F(OverlayWindow, InteriorPressMovesButBarZoneDoesNot) {
    pointer("mousedown 1", kX + 100, kY + 120);
    pointer("", kX + 130, kY + 135);
    pointer("", kX + 160, kY + 160);
    pointer("mouseup 1");
    EXPECT_TRUE(lands_at(kX + 60, kY + 40, kW, kH));

    // A press between the bar's left end and its first button lies in the bar zone.
    int bx = kX + 60 + (kW - 220) / 2 + 2, by = kY + 40 + 20;
    pointer("mousedown 1", bx, by);
    pointer("", bx + 80, by + 50);
    pointer("mouseup 1");
    EXPECT_TRUE(lands_at(kX + 60, kY + 40, kW, kH));
}

TEST_F(OverlayWindow, PressOutsideDraggedInStartsAMove) {
    if (running_under_wine())
        GTEST_SKIP() << "Wine reports the left button only while it is pressed over its own windows";
    pointer("mousedown 1", kX - 100, kY + 80);
    EXPECT_FALSE(overlay_state()->moving);
    pointer("", kX + 100, kY + 100);  // enters the window: the move starts here
    EXPECT_TRUE(wait_until(
        [] {
            kit_run_for_ms(50);
            return overlay_state()->moving != 0;
        },
        10));
    pointer("", kX + 130, kY + 120);
    pointer("mouseup 1");
    EXPECT_TRUE(lands_at(kX + 30, kY + 20, kW, kH));
}

TEST_F(OverlayWindow, EdgesResizeDownToTheMinimum) {
    pointer("mousedown 1", kX + 2, kY + 80);  // left edge
    pointer("", kX + 300, kY + 80);
    pointer("", kX + 600, kY + 80);
    pointer("mouseup 1");
    EXPECT_TRUE(lands_at(kX + kW - kOverlayMinW, kY, kOverlayMinW, kH));

    int right = kX + kW, left = right - kOverlayMinW;
    pointer("mousedown 1", right - 2, kY + kH - 2);  // bottom-right corner
    pointer("", right + 40, kY + kH + 30);
    pointer("mouseup 1");
    EXPECT_TRUE(lands_at(left, kY, kOverlayMinW + 42, kH + 32));
}

namespace {
KitWindow* g_dialog;
void drag_dialog(void*) { dialog_drag(&g_dialog, 1); }
}  // namespace

TEST_F(OverlayWindow, DialogDraggedByItsTopStripOnly) {
    const int dx = 700, dy = 60, dw = 400, dh = 300;
    g_dialog = show_dialog("Dialog under test", dx, dy, dw, dh);
    ASSERT_NE(g_dialog, nullptr);
    KitTimer* timer = kit_timer_start(kTickFastMs, drag_dialog, nullptr);
    KitRect r{};
    auto at = [&](int x, int y) {
        return wait_until(
            [&] {
                kit_run_for_ms(50);
                return kit_window_rect(g_dialog, &r) && r.x == x && r.y == y;
            },
            10);
    };
    kit_window_move(g_dialog, dx, dy);
    ASSERT_TRUE(at(dx, dy));

    pointer("mousedown 1", dx + dw - 179, dy + 60);  // below the strip
    pointer("", dx + dw - 179, dy + 20);             // moving into it later does not count
    pointer("", dx + dw - 139, dy + 40);
    pointer("mouseup 1");
    EXPECT_TRUE(at(dx, dy));
    pointer("mousedown 1", dx + dw - 174, dy + 10);  // within the last 180 px on the right (the
    pointer("", dx + dw - 134, dy + 50);             // guide's "检查更新" starts 174 px from its edge)
    pointer("mouseup 1");
    EXPECT_TRUE(at(dx, dy));

    pointer("mousedown 1", dx + dw - 180, dy + 44);  // the strip's bottom-right corner
    pointer("", dx + dw - 220, dy + 84);
    pointer("mouseup 1");
    EXPECT_TRUE(at(dx - 40, dy + 40)) << r.x << "," << r.y;
    kit_timer_stop(&timer);
    kit_window_destroy(&g_dialog);
}

TEST_F(OverlayWindow, PressOnOurWindowAboveTheOverlayLeavesItWhereItIs) {
    // A dialog over the overlay's right half, stacked above it (as the guide is when it opens).
    const int dx = kX + kW / 2, dy = kY - 40, dw = 300, dh = 260;
    KitWindow* dialog = show_dialog("Dialog above the overlay", dx, dy, dw, dh);
    ASSERT_NE(dialog, nullptr);
    KitRect r{};
    ASSERT_TRUE(wait_until(
        [&] {
            kit_window_move(dialog, dx, dy);
            kit_window_raise(dialog);
            kit_run_for_ms(50);
            return kit_window_rect(dialog, &r) && r.x == dx && r.y == dy && kit_window_at(dx + 50, kY + 100) == dialog;
        },
        10));

    pointer("mousedown 1", dx + 50, kY + 100);  // over the overlay, on the dialog
    pointer("", dx + 90, kY + 130);
    pointer("mouseup 1");
    EXPECT_FALSE(overlay_state()->moving);
    EXPECT_TRUE(lands_at(kX, kY, kW, kH));

    pointer("mousedown 1", kX + 100, kY + 120);  // beside the dialog the overlay still moves
    pointer("", kX + 130, kY + 140);
    pointer("mouseup 1");
    EXPECT_TRUE(lands_at(kX + 30, kY + 20, kW, kH));
    kit_window_destroy(&dialog);
}
