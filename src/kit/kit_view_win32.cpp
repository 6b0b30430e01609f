// Custom views: a record of handlers that draws offscreen on its own and, once put into a window,
// paints its client area (drawn into an image, then copied in one blit) and receives its mouse,
// crossing and wheel messages.
#include <windows.h>
// after windows.h, which it needs
#include <commctrl.h>

#include <cstring>

#include "base/text_utf8.h"
#include "kit/kit_windows_win32.h"

namespace {

// A count rather than a flag, since a press handler may run a nested message loop, such as a
// menu's, that delivers another press.
int g_in_press;  // nesting of press handlers running now

int kit_button_of(UINT msg) {
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: return kKitButtonLeft;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: return kKitButtonRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP: return kKitButtonMiddle;
    default: return 0;
    }
}

// Same packing as the button bits used in on_button: left 1, right 2, middle 4, so left and middle
// give 5.
int buttons_of(WPARAM wp) {
    return ((wp & MK_LBUTTON) ? 1 : 0) | ((wp & MK_RBUTTON) ? 2 : 0) | ((wp & MK_MBUTTON) ? 4 : 0);
}

KitMouseEvent mouse_event(HWND hwnd, LPARAM lp, int button, int buttons) {
    // The casts to short keep the sign. During a captured drag the pointer can be left of or above
    // the client area: a low word of 0xFFFB means -5, not 65531.
    POINT p{(short)LOWORD(lp), (short)HIWORD(lp)};
    POINT s = p;
    ClientToScreen(hwnd, &s);
    return KitMouseEvent{(float)p.x, (float)p.y, (int)s.x, (int)s.y, button, buttons};
}

// Draws the view into its back buffer of the client's size and copies that to the window. A
// layered window's colour key then makes every black pixel see-through: what was left
// transparent, and opaque black.
void paint(KitView* view, HWND hwnd) {
    PAINTSTRUCT ps;
    // BeginPaint marks the window as up to date and must be paired with EndPaint, even when
    // nothing is drawn; otherwise Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(hwnd, &ps);
    RECT c{};
    GetClientRect(hwnd, &c);
    // A client rectangle starts at 0, 0, so right and bottom are its width and height.
    int width = c.right, height = c.bottom;
    if (width > 0 && height > 0) {
        // The back buffer is reused until the client size changes; if it cannot be created, this
        // paint copies nothing and the next one tries again.
        if (!view->frame || kit_image_width(view->frame) != width || kit_image_height(view->frame) != height) {
            kit_image_destroy(&view->frame);
            view->frame = kit_image_create(width, height);
        }
        KitDraw* d = view->frame ? kit_draw_begin(view->frame) : nullptr;
        if (d) {
            // Clears what the previous paint left in the reused buffer.
            kit_draw_clear(d, 0);
            if (view->handlers.draw) view->handlers.draw(view->ctx, d, (float)width, (float)height);
            kit_draw_end(&d);
            const uint32_t* px = view->frame->pixels;
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = width;
            bi.bmiHeader.biHeight = -height;  // top-down
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            bi.bmiHeader.biCompression = BI_RGB;
            // The call takes no stride: at 32 bits per pixel the rows are read back to back, width
            // * 4 bytes each, so the image must be laid out that way.
            if (px) SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, px, &bi, DIB_RGB_COLORS);
        }
    }
    EndPaint(hwnd, &ps);
}

void on_button(KitView* view, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    int button = kit_button_of(msg);
    bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
    // The bit of the button that changed, in the packing of buttons_of. Windows reports the state
    // after the change, so the event is given the state before it: pressing left with right held
    // arrives as 3 and is passed on as 2; releasing left alone arrives as 0 and is passed on as 1.
    int bit = 1 << (button == kKitButtonLeft ? 0 : button == kKitButtonRight ? 1 : 2);
    int held = buttons_of(wp);
    // As the events report it elsewhere: the buttons held before this one went down or up.
    KitMouseEvent m = mouse_event(hwnd, lp, button, down ? (held & ~bit) : (held | bit));
    if (down) {
        SetCapture(hwnd);  // a drag goes on reaching the view outside it
        // While the count is above zero kit_view_in_press is true, which lets kit_menu_popup open
        // a menu at once although the button is still down.
        ++g_in_press;
        if (view->handlers.mouse_down) view->handlers.mouse_down(view->ctx, &m);
        --g_in_press;
    } else {
        // Capture lasts until the last button is up, so letting go of one of two held buttons does
        // not cut the drag short. The GetCapture test leaves a capture taken by another window
        // alone.
        if (!held && GetCapture() == hwnd) ReleaseCapture();
        if (view->handlers.mouse_up) view->handlers.mouse_up(view->ctx, &m);
    }
}

void on_move(KitView* view, HWND hwnd, WPARAM wp, LPARAM lp) {
    // Windows sends no enter message, so the first move since the last leave stands in for it, and
    // the handler sees enter before that move.
    if (!view->inside) {
        view->inside = 1;
        // A leave request is good for one WM_MOUSELEAVE only. That message resets inside, so the
        // next entry asks again.
        TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&t);
        if (view->handlers.enter) view->handlers.enter(view->ctx);
    }
    KitMouseEvent m = mouse_event(hwnd, lp, 0, buttons_of(wp));
    if (view->handlers.mouse_move) view->handlers.mouse_move(view->ctx, &m);
}

void on_wheel(KitView* view, HWND hwnd, WPARAM wp, LPARAM lp) {
    // WHEEL_DELTA is 120: a delta of 240 gives 2 steps and -120 gives -1, positive being away from
    // the user.
    int steps = GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA;
    if (!steps || !view->handlers.wheel) return;
    POINT p{(short)LOWORD(lp), (short)HIWORD(lp)};  // screen coordinates
    // Brings wheel positions into the client coordinates that the other mouse events use.
    ScreenToClient(hwnd, &p);
    KitWheelEvent w{(float)p.x, (float)p.y, steps};
    view->handlers.wheel(view->ctx, &w);
}

}  // namespace

// Tells a menu request made from within a mouse_down handler from one made at some other time.
bool kit_view_in_press() { return g_in_press > 0; }

// True means that the message was handled and *result is the window procedure's answer; false
// leaves the message to the caller. The view must not be null.
bool kit_view_message(KitView* view, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    *result = 0;
    switch (msg) {
    case WM_PAINT: paint(view, hwnd); return true;
    case WM_ERASEBKGND: *result = 1; return true;  // the paint covers every pixel
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP: on_button(view, hwnd, msg, wp, lp); return true;
    case WM_MOUSEMOVE: on_move(view, hwnd, wp, lp); return true;
    case WM_MOUSELEAVE:
        // Reset before the handler runs, so that a later move counts as a new entry.
        view->inside = 0;
        if (view->handlers.exit) view->handlers.exit(view->ctx);
        return true;
    case WM_MOUSEWHEEL: on_wheel(view, hwnd, wp, lp); return true;
    default: return false;
    }
}

// Copies the handler table but keeps ctx as given, so ctx must stay valid while handlers can run.
// The view has no window until its owner is set, and until then a redraw request does nothing.
KitView* kit_view_create(float width, float height, const KitViewHandlers* handlers, void* ctx) {
    KitView* view = new KitView{};
    view->width = width;
    view->height = height;
    if (handlers) view->handlers = *handlers;
    view->ctx = ctx;
    return view;
}

// Brings the window's tooltip control in line with the view's text, creating the control the first
// time there is text to show. Without an owner the text just stays in the view.
void kit_view_sync_tooltip(KitView* view) {
    KitWindow* window = view->owner;
    // An existing control is still updated when the text is empty, because it then has to be
    // switched off.
    if (!window || (!window->tip && !view->tooltip[0])) return;
    if (!window->tip) {
        // Shown also while the window is not active: the overlay never is.
        window->tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window->hwnd, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        if (!window->tip) return;
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        // The whole window is the tool, named by its own handle, and TTF_SUBCLASS lets the control
        // watch the window's mouse messages itself, so none need to be relayed.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = window->hwnd;
        ti.uId = reinterpret_cast<UINT_PTR>(window->hwnd);
        // A placeholder: the real text follows in the update below, which runs for new and
        // existing controls alike.
        ti.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(window->tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        // Setting a maximum width also makes the control wrap long text and honour line breaks;
        // without it a tip stays on one line.
        SendMessageW(window->tip, TTM_SETMAXTIPWIDTH, 0, 480);
    }
    std::wstring text = kit_widen(view->tooltip);
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    // The window and id must match those given when the tool was added, since the control finds
    // the tool by them.
    ti.hwnd = window->hwnd;
    ti.uId = reinterpret_cast<UINT_PTR>(window->hwnd);
    ti.lpszText = text.data();
    SendMessageW(window->tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    // An empty text switches the control off, and a later non-empty one switches it on again.
    SendMessageW(window->tip, TTM_ACTIVATE, text.empty() ? FALSE : TRUE, 0);
}

void kit_view_tooltip(KitView* view, const char* text) {
    if (!view) return;
    const char* t = text ? text : "";
    // An unchanged text costs no messages to the control, so callers can set it repeatedly.
    if (strcmp(t, view->tooltip) == 0) return;
    text_copy_whole(view->tooltip, sizeof view->tooltip, t);
    kit_view_sync_tooltip(view);
}

// Only stores the size for kit_view_get_size; the window is not resized, and painting goes by the
// client area.
void kit_view_size(KitView* view, float width, float height) {
    if (!view) return;
    view->width = width;
    view->height = height;
}

void kit_view_get_size(const KitView* view, float* width, float* height) {
    float w = 0, h = 0;
    if (view) {
        w = view->width;
        h = view->height;
    }
    if (width) *width = w;
    if (height) *height = h;
}

void kit_view_redraw(KitView* view) {
    // Marks the whole client area for a later WM_PAINT, so several requests can merge into one
    // paint. FALSE skips erasing, since the back buffer covers the area anyway.
    if (view && view->owner) InvalidateRect(view->owner->hwnd, nullptr, FALSE);
}

void kit_view_destroy(KitView** view) {
    if (!view || !*view) return;
    // Frees the back buffer the view owns; the owner window and its tooltip control are not
    // touched here.
    kit_image_destroy(&(*view)->frame);
    delete *view;
    *view = nullptr;
}

// Draws into a fresh image at the size asked for, apart from the window and its back buffer, and
// hands that image to the caller. The result is null if the image cannot be created.
KitImage* kit_view_render(KitView* view, int width, int height, int black_transparent) {
    if (!view) return nullptr;
    KitImage* image = kit_image_create(width, height);
    KitDraw* d = image ? kit_draw_begin(image) : nullptr;
    if (!d) return image;
    if (view->handlers.draw) view->handlers.draw(view->ctx, d, (float)width, (float)height);
    kit_draw_end(&d);
    // Done after kit_draw_end so that it works on the finished picture.
    if (black_transparent) kit_image_key_black(image, nullptr);
    return image;
}
