// What only the Win32 windows do: the dressing's styles, no frame (the whole window is client
// area), the hit-test answers, the colour key on the screen and clicks passing through to a
// window beneath, as Wine shows them on its X server.
#include <windows.h>

#include <string>

#include "kit/kit.h"
#include "kit_session.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// A window of one colour, or black (the colour key) with a green square in its middle.
struct Painted {
    int keyed;
    int downs;           // presses received
    KitMouseEvent last;  // the last press
};

void paint(void* ctx, KitDraw* d, float w, float h) {
    const Painted* p = static_cast<const Painted*>(ctx);
    kit_draw_clear(d, p->keyed ? 0xFF000000u : kRed);
    if (!p->keyed) return;
    kit_draw_fill_color(d, kGreen);
    kit_draw_rect(d, kKitFill, w / 4, h / 4, w / 2, h / 2);
}

void pressed(void* ctx, const KitMouseEvent* ev) {
    Painted* p = static_cast<Painted*>(ctx);
    ++p->downs;
    p->last = *ev;
}

template <typename F>
bool pump_until(F ok, double limit_s) {
    return wait_until(
        [&] {
            kit_run_for_ms(20);
            return ok();
        },
        limit_s);
}

// A shown window of the kit with a painted view at (x, y), w x h; null when it cannot be made.
KitWindow* painted_window(const char* title, Painted* p, bool overlay, int x, int y, int w, int h) {
    KitViewHandlers handlers{};
    handlers.draw = paint;
    handlers.mouse_down = pressed;
    KitWindow* window = kit_window_create(title);
    if (!window) return nullptr;
    kit_window_set_view(window, kit_view_create((float)w, (float)h, &handlers, p));
    kit_window_resize(window, w, h);
    kit_window_move(window, x, y);
    if (overlay)
        kit_window_overlay_style(window);
    else
        kit_window_dialog_style(window);
    kit_window_show(window);
    return window;
}

HWND hwnd_of(const char* title) {
    std::wstring wide(title, title + strlen(title));  // ASCII titles
    return FindWindowW(nullptr, wide.c_str());
}

bool shown_on_the_server(const std::string& title) {
    kit_run_for_ms(20);
    return kit_session_run("xdotool search --onlyvisible --name '^" + title + "$' >/dev/null 2>&1") == 0;
}

// The whole window is client area: the client rectangle on the screen is the window rectangle.
void expect_no_frame(HWND hwnd) {
    RECT w{}, c{};
    GetWindowRect(hwnd, &w);
    GetClientRect(hwnd, &c);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    EXPECT_EQ(origin.x, w.left);
    EXPECT_EQ(origin.y, w.top);
    EXPECT_EQ(c.right, w.right - w.left);
    EXPECT_EQ(c.bottom, w.bottom - w.top);
}

}  // namespace

TEST(KitWindowWin32, OverlayAndDialogDressing) {
    KIT_SESSION_OR_RETURN();
    Painted keyed{1, 0, {}}, plain{0, 0, {}};
    KitWindow* overlay = painted_window("Overlay dressing", &keyed, true, 100, 120, 300, 120);
    KitWindow* dialog = painted_window("Dialog dressing", &plain, false, 500, 120, 200, 100);
    ASSERT_NE(overlay, nullptr);
    ASSERT_NE(dialog, nullptr);
    HWND ov = hwnd_of("Overlay dressing"), dl = hwnd_of("Dialog dressing");
    ASSERT_TRUE(ov && dl);
    kit_run_for_ms(100);

    LONG_PTR ex = GetWindowLongPtrW(ov, GWL_EXSTYLE), style = GetWindowLongPtrW(ov, GWL_STYLE);
    EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_APPWINDOW | WS_EX_NOACTIVATE),
              WS_EX_LAYERED | WS_EX_TOPMOST | WS_EX_APPWINDOW | WS_EX_NOACTIVATE);
    EXPECT_FALSE(ex & (WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT));
    EXPECT_FALSE(style & WS_CAPTION);
    COLORREF key = 1;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(ov, &key, &alpha, &flags));
    EXPECT_EQ(key, RGB(0, 0, 0));
    EXPECT_EQ(alpha, 255);
    EXPECT_EQ(flags, (DWORD)(LWA_COLORKEY | LWA_ALPHA));
    kit_window_alpha(overlay, 200);
    ASSERT_TRUE(GetLayeredWindowAttributes(ov, &key, &alpha, &flags));
    EXPECT_EQ(alpha, 200);
    kit_window_passthrough(overlay, 1);
    EXPECT_TRUE(GetWindowLongPtrW(ov, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    kit_window_passthrough(overlay, 0);
    EXPECT_FALSE(GetWindowLongPtrW(ov, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
    // Never activated: not on showing, not by a click.
    EXPECT_NE(GetForegroundWindow(), ov);
    EXPECT_EQ(SendMessageW(ov, WM_MOUSEACTIVATE, (WPARAM)ov, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN)), MA_NOACTIVATE);

    ex = GetWindowLongPtrW(dl, GWL_EXSTYLE);
    style = GetWindowLongPtrW(dl, GWL_STYLE);
    EXPECT_EQ(ex & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    EXPECT_FALSE(ex & (WS_EX_APPWINDOW | WS_EX_LAYERED));
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME));

    // The size asked for before the dressing is the client size after it.
    for (HWND hwnd : {ov, dl}) expect_no_frame(hwnd);
    int w = 0, h = 0;
    EXPECT_TRUE(kit_window_client_size(overlay, &w, &h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 120);
    KitRect r{};
    ASSERT_TRUE(kit_window_rect(dialog, &r));
    EXPECT_EQ(r.x, 500);
    EXPECT_EQ(r.y, 120);
    EXPECT_EQ(r.width, 200);
    EXPECT_EQ(r.height, 100);
    kit_window_destroy(&overlay);
    kit_window_destroy(&dialog);
}

TEST(KitWindowWin32, HitTestsFindClientAreaUpToTheEdges) {
    KIT_SESSION_OR_RETURN();
    Painted keyed{1, 0, {}};
    KitWindow* overlay = painted_window("Hit tests", &keyed, true, 100, 300, 300, 120);
    ASSERT_NE(overlay, nullptr);
    HWND hwnd = hwnd_of("Hit tests");
    kit_run_for_ms(100);
    RECT wr{};
    GetWindowRect(hwnd, &wr);
    // Points relative to the window's top-left corner: corners, edges, inside, and just outside.
    const struct {
        int x, y;
        LRESULT code;
    } kCases[] = {
        {0, 0, HTCLIENT},    {299, 0, HTCLIENT},   {0, 119, HTCLIENT},   {299, 119, HTCLIENT},  {0, 60, HTCLIENT},
        {299, 60, HTCLIENT}, {150, 0, HTCLIENT},   {150, 119, HTCLIENT}, {150, 60, HTCLIENT},   {3, 3, HTCLIENT},
        {-1, 60, HTNOWHERE}, {300, 60, HTNOWHERE}, {150, -1, HTNOWHERE}, {150, 120, HTNOWHERE},
    };
    for (const auto& c : kCases) {
        LRESULT code = SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(wr.left + c.x, wr.top + c.y));
        EXPECT_EQ(code, c.code) << "at " << c.x << "," << c.y;
    }
    kit_window_destroy(&overlay);
}

// The overlay's black is see-through and lets clicks through to the window beneath; its green
// is not. Pass-through lets every click through, and the kit finds the window beneath there.
TEST(KitWindowWin32, ColourKeyShowsAndPassesToTheWindowBeneath) {
    KIT_SESSION_OR_RETURN();
    if (kit_session_run("command -v xdotool >/dev/null && command -v import >/dev/null") != 0)
        GTEST_SKIP() << "no xdotool and import to look and click with";
    Painted below{0, 0, {}}, above{1, 0, {}};
    KitWindow* beneath = painted_window("Beneath", &below, false, 200, 200, 240, 120);
    KitWindow* overlay = painted_window("Keyed", &above, true, 200, 200, 240, 120);
    ASSERT_TRUE(beneath && overlay);
    kit_window_raise(overlay);
    ASSERT_TRUE(pump_until([] { return shown_on_the_server("Beneath") && shown_on_the_server("Keyed"); }, 10))
        << kit_session_state();
    kit_run_for_ms(300);
    KitRect r{};
    ASSERT_TRUE(kit_window_rect(overlay, &r));
    ASSERT_EQ(r.x, 200) << "the window manager placed the overlay elsewhere";
    ASSERT_EQ(r.y, 200);
    const int key_x = r.x + 20, key_y = r.y + 15;                         // black: keyed
    const int solid_x = r.x + r.width / 2, solid_y = r.y + r.height / 2;  // green

    TempDir dir;
    std::string shot = dir.file("screen.png");
    ASSERT_EQ(kit_session_run("import -window root '" + kit_session_path(shot) + "'"), 0);
    std::string png = read_file(shot);
    KitImage* screen = kit_image_from_png(reinterpret_cast<const unsigned char*>(png.data()), png.size());
    ASSERT_NE(screen, nullptr);
    int stride = 0;
    const uint32_t* px = kit_image_pixels(screen, &stride);
    EXPECT_EQ(px[key_y * stride + key_x] | 0xFF000000u, kRed);
    EXPECT_EQ(px[solid_y * stride + solid_x] | 0xFF000000u, kGreen);
    kit_image_destroy(&screen);

    struct Click {
        int x, y;
        int passthrough;
        Painted* gets;
    } const kClicks[] = {
        {solid_x, solid_y, 0, &above},
        {solid_x, solid_y, 1, &below},
        {solid_x, solid_y, 0, &above},
        {key_x, key_y, 0, &below},  // last: the window manager raises the window clicked
    };
    for (const Click& c : kClicks) {
        kit_window_passthrough(overlay, c.passthrough);
        EXPECT_EQ(kit_window_at(c.x, c.y), c.gets == &above ? overlay : beneath);
        int before = c.gets->downs;
        ASSERT_EQ(kit_session_run("xdotool mousemove " + std::to_string(c.x) + " " + std::to_string(c.y) + " click 1"),
                  0);
        EXPECT_TRUE(pump_until([&] { return c.gets->downs == before + 1; }, 5))
            << "click at " << c.x << "," << c.y << " with pass-through " << c.passthrough;
        EXPECT_EQ(c.gets->last.screen_x, c.x);
        EXPECT_EQ(c.gets->last.screen_y, c.y);
        EXPECT_EQ(c.gets->last.x, c.x - r.x);
        EXPECT_EQ(c.gets->last.y, c.y - r.y);
        EXPECT_EQ(c.gets->last.button, kKitButtonLeft);
    }
    EXPECT_EQ(above.downs + below.downs, 4);
    kit_window_destroy(&overlay);
    kit_window_destroy(&beneath);
}
