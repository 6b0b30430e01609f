// Top-level windows over Win32: the window procedure, placement, dressing (layered colour-keyed
// overlay, tool-window dialogs), alpha, pass-through, cursors, icons, the hotkey and finding own
// windows.
#include <cstring>

#include "base/app_log.h"
#include "kit/kit_windows_win32.h"

namespace {

// Head of the list of live windows, newest first and linked through next. kit_window_create pushes
// to it and kit_window_destroy unlinks before deleting, so a walk never meets a freed window.
KitWindow* g_windows;

// ---- The hotkey: RegisterHotKey on the window, plus the same keys while it has the focus (when
// another program holds the registration).

struct Hotkey {
    KitWindow* window;
    int id;  // the registration's id, 0 when another program holds the keys
    UINT vk;
    int modifiers;  // KitModifier bits
    KitCallback fn;
    void* ctx;
};
constexpr int kMaxHotkeys = 8;
Hotkey g_hotkeys[kMaxHotkeys];
int g_hotkey_count;
// Starts at 1 because 0 in Hotkey::id means that the registration failed.
int g_next_hotkey_id = 1;

struct KeyName {
    int key;
    UINT vk;
    const char* label;
};
constexpr KeyName kKeys[] = {{kKitKeyL, 'L', "L"}};

const KeyName* key_of(int key) {
    for (const KeyName& k : kKeys)
        if (k.key == key) return &k;
    return nullptr;
}

UINT win_mods(int modifiers) {
    return ((modifiers & kKitModShift) ? MOD_SHIFT : 0) | ((modifiers & kKitModControl) ? MOD_CONTROL : 0) |
           ((modifiers & kKitModAlt) ? MOD_ALT : 0);
}

// GetKeyState is negative while a key is down, as of the message being handled. on_key compares
// the whole set, so Ctrl+Shift+L does not trigger a hotkey for Ctrl+L.
int mods_held() {
    return ((GetKeyState(VK_SHIFT) < 0) ? kKitModShift : 0) | ((GetKeyState(VK_CONTROL) < 0) ? kKitModControl : 0) |
           ((GetKeyState(VK_MENU) < 0) ? kKitModAlt : 0);
}

void drop_hotkeys(KitWindow* window) {
    int kept = 0;
    for (int i = 0; i < g_hotkey_count; ++i) {
        if (g_hotkeys[i].window == window) {
            // Unregistering needs the window handle, so this must run before DestroyWindow.
            // Entries with id 0 hold no registration to release.
            if (g_hotkeys[i].id) UnregisterHotKey(window->hwnd, g_hotkeys[i].id);
        } else {
            // Survivors move down over the gaps: owners 1, 2, 1, 3 become 2, 3. kept never passes
            // i, so no unread entry is lost.
            g_hotkeys[kept++] = g_hotkeys[i];
        }
    }
    g_hotkey_count = kept;
}

// A key press while the window has the focus: Escape, or a hotkey whose registration failed.
bool on_key(KitWindow* window, WPARAM vk) {
    if (vk == VK_ESCAPE && window->on_escape) {
        window->on_escape(window->escape_ctx);
        return true;
    }
    int mods = mods_held();
    for (int i = 0; i < g_hotkey_count; ++i) {
        const Hotkey& h = g_hotkeys[i];
        // A hotkey that is registered does not fire twice: the system takes the press and sends
        // WM_HOTKEY instead of a key message.
        if (h.window == window && h.vk == vk && h.modifiers == mods) {
            h.fn(h.ctx);
            // The loop ends with the callback, which may have destroyed the window and compacted
            // the table.
            return true;
        }
    }
    return false;
}

void on_hotkey(KitWindow* window, int id) {
    for (int i = 0; i < g_hotkey_count; ++i)
        if (g_hotkeys[i].window == window && g_hotkeys[i].id == id) {
            g_hotkeys[i].fn(g_hotkeys[i].ctx);
            return;
        }
}

// ---- Placement

RECT window_rect(const KitWindow* window) {
    RECT r{};
    GetWindowRect(window->hwnd, &r);
    return r;
}

// Size of the frame around the client area: window size minus client size.
SIZE frame_extra(const KitWindow* window) {
    RECT w = window_rect(window), c{};
    GetClientRect(window->hwnd, &c);
    // A client rectangle starts at 0,0, so right and bottom are its size. A window of 816 by 639
    // with a client area of 800 by 600 gives 16 by 39.
    return SIZE{(w.right - w.left) - c.right, (w.bottom - w.top) - c.bottom};
}

// The asked size means the client area, while SetWindowPos takes the whole window: 400 by 300 with
// a frame of 16 by 39 is set as 416 by 339. Nothing happens until kit_window_resize has stored a
// size.
void apply_size(KitWindow* window) {
    if (window->asked_w <= 0 || window->asked_h <= 0) return;
    SIZE extra = frame_extra(window);
    SetWindowPos(window->hwnd, nullptr, 0, 0, window->asked_w + extra.cx, window->asked_h + extra.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// New styles take effect: the frame is recomputed and the asked client size kept.
void restyle(KitWindow* window, LONG_PTR style, LONG_PTR ex_style) {
    SetWindowLongPtrW(window->hwnd, GWL_STYLE, style);
    SetWindowLongPtrW(window->hwnd, GWL_EXSTYLE, ex_style);
    // SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE, whose answer depends on frameless, so
    // callers set that flag before they restyle.
    SetWindowPos(window->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    // Comes last, because frame_extra must measure the new frame and not the old one.
    apply_size(window);
}

// Three cases: an overlay keeps the black colour key together with its alpha, another window is
// layered only while it is translucent, and back at 255 it loses the layered style again.
void apply_alpha(KitWindow* window) {
    LONG_PTR ex = GetWindowLongPtrW(window->hwnd, GWL_EXSTYLE);
    if (window->layered) {
        SetLayeredWindowAttributes(window->hwnd, RGB(0, 0, 0), (BYTE)window->alpha, LWA_COLORKEY | LWA_ALPHA);
    } else if (window->alpha < 255) {
        // SetLayeredWindowAttributes fails on a window without the layered style, so the style is
        // added first.
        if (!(ex & WS_EX_LAYERED)) SetWindowLongPtrW(window->hwnd, GWL_EXSTYLE, ex | WS_EX_LAYERED);
        SetLayeredWindowAttributes(window->hwnd, 0, (BYTE)window->alpha, LWA_ALPHA);
    } else if (ex & WS_EX_LAYERED) {
        SetWindowLongPtrW(window->hwnd, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
    }
}

// The table follows the order of the KitCursor values; a value outside 0 to 5 gives the arrow.
HCURSOR cursor_of(KitCursor cursor) {
    static const LPSTR kIds[] = {IDC_ARROW, IDC_SIZEALL, IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS};
    return LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(kIds[cursor >= 0 && cursor <= 5 ? cursor : 0]));
}

// A visible top-level window whose rectangle holds the point.
bool covers(HWND hwnd, POINT p) {
    RECT r{};
    // Hidden windows keep a rectangle too, so visibility is tested as well.
    return IsWindowVisible(hwnd) && GetWindowRect(hwnd, &r) && PtInRect(&r, p);
}

// False where a click passes through: a layered window in pass-through, or a keyed (black) pixel
// of our own overlay as it was last painted.
bool takes_clicks_at(HWND hwnd, POINT p) {
    LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    // Both bits are required: the transparent style alone does not count as pass-through here.
    if ((ex & (WS_EX_LAYERED | WS_EX_TRANSPARENT)) == (WS_EX_LAYERED | WS_EX_TRANSPARENT)) return false;
    const KitWindow* window = kit_window_of(hwnd);
    // Only the kit's own overlay with a painted frame can be tested by pixel. Windows of other
    // programs give null here and count as taking the click.
    const KitImage* frame = window && window->layered && window->view ? window->view->frame : nullptr;
    POINT c = p;
    if (!frame || !ScreenToClient(hwnd, &c) || c.x < 0 || c.y < 0 || c.x >= frame->width || c.y >= frame->height)
        return true;
    // The top byte is alpha and is masked off, because the colour key looks at colour alone:
    // 0xFF000000 lets the click through, 0xFF010000 takes it.
    return (frame->pixels[(size_t)c.y * frame->width + c.x] & 0xFFFFFFu) != 0;
}

LRESULT window_message(KitWindow* window, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT result = 0;
    // The view sees each message first, and one it handles never reaches the cases below.
    if (window->view && kit_view_message(window->view, hwnd, msg, wp, lp, &result)) return result;
    switch (msg) {
    case WM_CLOSE:
        if (window->on_close) window->on_close(window->close_ctx);
        return 0;  // the handler decides; the window is never closed by the system itself
    case WM_NCCALCSIZE:
        // Without a frame the whole window is client area; Wine would otherwise paint a sizing
        // border that the colour key does not remove.
        if (window->frameless && wp) return 0;
        break;
    case WM_NCHITTEST:
        if (window->frameless) {
            RECT r = window_rect(window);
            // The coordinates are signed 16-bit values. On a monitor left of the primary one, x
            // can be -100, which arrives as 0xFF9C and would read as 65436 without the cast.
            POINT p{(short)LOWORD(lp), (short)HIWORD(lp)};
            // The whole window counts as client area, so the sizing style that the overlay keeps
            // produces no resize borders.
            return PtInRect(&r, p) ? HTCLIENT : HTNOWHERE;
        }
        break;
    case WM_NCACTIVATE:
        // TRUE still lets the activation change; only the default painting is skipped.
        if (window->frameless) return TRUE;  // no caption to repaint
        break;
    case WM_MOUSEACTIVATE:
        // The click itself is still delivered to the window.
        if (window->layered) return MA_NOACTIVATE;  // a click never activates the overlay
        break;
    case WM_SETCURSOR:
        // Outside the client area the default procedure picks the cursor, such as the arrows on a
        // sizing border.
        if (LOWORD(lp) == HTCLIENT) {
            SetCursor(cursor_of(window->cursor));
            return TRUE;
        }
        break;
    case WM_GETMINMAXINFO:
        if (window->min_w > 0 || window->min_h > 0) {
            SIZE extra = frame_extra(window);
            MINMAXINFO* mm = reinterpret_cast<MINMAXINFO*>(lp);
            // The system wants the minimum for the whole window, so the frame is added: a client
            // minimum of 300 with 16 of frame gives 316.
            mm->ptMinTrackSize.x = window->min_w + extra.cx;
            mm->ptMinTrackSize.y = window->min_h + extra.cy;
            return 0;
        }
        break;
    case WM_KEYDOWN:
    // Presses made with Alt held arrive as this message, so hotkeys with Alt need it too.
    case WM_SYSKEYDOWN:
        if (on_key(window, wp)) return 0;
        break;
    case WM_HOTKEY: on_hotkey(window, (int)wp); return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

KitWindow* kit_windows() { return g_windows; }

// Null for handles of other programs, which is how kit_window_at recognises a foreign window.
KitWindow* kit_window_of(HWND hwnd) {
    if (!hwnd) return nullptr;
    for (KitWindow* w = g_windows; w; w = w->next)
        if (w->hwnd == hwnd) return w;
    return nullptr;
}

LRESULT CALLBACK kit_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The hidden window has no KitWindow behind it, so it is sorted out before the user data is
    // read.
    if (hwnd == kit_hidden_window()) return kit_hidden_message(hwnd, msg, wp, lp);
    KitWindow* window = reinterpret_cast<KitWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // The pointer is missing while CreateWindowExW still runs and again during destruction; those
    // messages get the default handling.
    if (!window) return DefWindowProcW(hwnd, msg, wp, lp);
    return window_message(window, hwnd, msg, wp, lp);
}

KitWindow* kit_window_create(const char* title) {
    if (!kit_hidden_window()) return nullptr;
    HWND hwnd =
        CreateWindowExW(0, kKitWindowClass, kit_widen(title).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return nullptr;
    KitWindow* window = new KitWindow{};
    window->hwnd = hwnd;
    window->alpha = 255;
    window->next = g_windows;
    g_windows = window;
    // From here on messages reach window_message, so the struct is filled in before this.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    return window;
}

void kit_window_set_view(KitWindow* window, KitView* view) {
    // A window takes one view and keeps it until kit_window_destroy; a second one is ignored and
    // stays the caller's.
    if (!window || !view || window->view) return;
    window->view = view;
    view->owner = window;
    kit_view_sync_tooltip(view);
    InvalidateRect(window->hwnd, nullptr, FALSE);
}

KitView* kit_window_view(const KitWindow* window) { return window ? window->view : nullptr; }

void kit_window_title(KitWindow* window, const char* title) {
    if (!window) return;
    SetWindowTextW(window->hwnd, kit_widen(title).c_str());
}

void kit_window_show(KitWindow* window) {
    if (!window) return;
    if (window->layered) {
        ShowWindow(window->hwnd, SW_SHOWNOACTIVATE);  // never activated on map
    } else {
        ShowWindow(window->hwnd, SW_SHOW);
        // A window that answers keys takes the focus as it shows, so that Escape reaches it at once.
        if (window->on_escape) SetForegroundWindow(window->hwnd);
    }
}

void kit_window_hide(KitWindow* window) {
    if (window) ShowWindow(window->hwnd, SW_HIDE);
}

bool kit_window_visible(const KitWindow* window) { return window && IsWindowVisible(window->hwnd); }

void kit_window_destroy(KitWindow** window) {
    if (!window || !*window) return;
    KitWindow* w = *window;
    *window = nullptr;
    // The hotkeys are released while the handle still exists, and the list entry is removed before
    // any destruction message is sent.
    drop_hotkeys(w);
    for (KitWindow** l = &g_windows; *l; l = &(*l)->next)
        if (*l == w) {
            *l = w->next;
            break;
        }
    // Without this, messages sent during DestroyWindow would run the view and the callbacks of a
    // window that is being taken apart.
    SetWindowLongPtrW(w->hwnd, GWLP_USERDATA, 0);  // its last messages go to the default procedure
    if (w->tip) DestroyWindow(w->tip);
    DestroyWindow(w->hwnd);
    // The icon goes after the window that displays it, and the struct last, since the lines above
    // still read it.
    if (w->icon) DestroyIcon(w->icon);
    kit_view_destroy(&w->view);
    delete w;
}

void kit_window_on_close(KitWindow* window, KitCallback fn, void* ctx) {
    if (!window) return;
    window->on_close = fn;
    window->close_ctx = ctx;
}

void kit_window_on_escape(KitWindow* window, KitCallback fn, void* ctx) {
    if (!window) return;
    window->on_escape = fn;
    window->escape_ctx = ctx;
}

void kit_window_hotkey(KitWindow* window, int key, int modifiers, KitCallback fn, void* ctx) {
    const KeyName* name = key_of(key);
    // Such a request is dropped silently. A null fn must be kept out, because on_key and on_hotkey
    // call it without a test.
    if (!window || !fn || !name || g_hotkey_count >= kMaxHotkeys) return;
    Hotkey& h = g_hotkeys[g_hotkey_count++];
    h = Hotkey{window, g_next_hotkey_id++, name->vk, modifiers, fn, ctx};
    if (!RegisterHotKey(window->hwnd, h.id, win_mods(modifiers), name->vk)) {
        app_log("[ui] 全局快捷键 %s%s%s%s 已被其他程序占用（错误 %lu），仅在窗口有焦点时可用",
                (modifiers & kKitModControl) ? "Ctrl+" : "", (modifiers & kKitModAlt) ? "Alt+" : "",
                (modifiers & kKitModShift) ? "Shift+" : "", name->label, GetLastError());
        // The entry stays in the table, so on_key can still serve it while the window has the
        // focus; 0 tells drop_hotkeys that nothing needs unregistering.
        h.id = 0;
    }
}

void kit_window_overlay_style(KitWindow* window) {
    if (!window) return;
    // Both flags precede the style changes because the messages and apply_alpha calls that follow
    // depend on them.
    window->frameless = 1;
    window->layered = 1;
    LONG_PTR style = GetWindowLongPtrW(window->hwnd, GWL_STYLE);
    LONG_PTR ex = GetWindowLongPtrW(window->hwnd, GWL_EXSTYLE);
    style = (style & ~(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) | WS_POPUP | WS_THICKFRAME;
    ex = (ex & ~WS_EX_TOOLWINDOW) | WS_EX_LAYERED | WS_EX_APPWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
    // Pass-through asked for before this styling was only stored, and takes effect here.
    if (window->passthrough) ex |= WS_EX_TRANSPARENT;
    // The extended style is set ahead of restyle so that the window is already layered when
    // apply_alpha sets the colour key.
    SetWindowLongPtrW(window->hwnd, GWL_EXSTYLE, ex);
    apply_alpha(window);
    restyle(window, style, ex);
}

void kit_window_dialog_style(KitWindow* window) {
    if (!window) return;
    // Unlike the overlay, a dialog is not layered, so it has no colour key and a click activates
    // it.
    window->frameless = 1;
    LONG_PTR style = GetWindowLongPtrW(window->hwnd, GWL_STYLE);
    LONG_PTR ex = GetWindowLongPtrW(window->hwnd, GWL_EXSTYLE);
    style = (style & ~(WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) | WS_POPUP;
    ex = (ex & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
    restyle(window, style, ex);
}

void kit_window_alpha(KitWindow* window, int alpha) {
    if (!window) return;
    // The clamp also protects the cast to BYTE in apply_alpha, where 300 would wrap to 44.
    window->alpha = alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha);
    apply_alpha(window);
}

void kit_window_passthrough(KitWindow* window, int on) {
    // Flags are normalised to 0 or 1, so any nonzero value repeated counts as no change.
    if (!window || window->passthrough == (on ? 1 : 0)) return;
    window->passthrough = on ? 1 : 0;
    if (!window->layered) return;  // applied with the overlay dressing
    LONG_PTR ex = GetWindowLongPtrW(window->hwnd, GWL_EXSTYLE);
    ex = on ? (ex | WS_EX_TRANSPARENT) : (ex & ~WS_EX_TRANSPARENT);
    SetWindowLongPtrW(window->hwnd, GWL_EXSTYLE, ex);
}

void kit_window_raise(KitWindow* window) {
    // Puts the window at the front of the topmost group without moving, sizing or activating it.
    if (window) SetWindowPos(window->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void kit_window_icon(KitWindow* window, const unsigned char* png, size_t size) {
    if (!window || !png || !size) return;
    KitImage* image = kit_image_from_png(png, size);
    if (!image) return;
    int w = kit_image_width(image), h = kit_image_height(image), stride = 0;
    const uint32_t* px = kit_image_pixels(image, &stride);
    BITMAPV5HEADER bh{};
    bh.bV5Size = sizeof bh;
    bh.bV5Width = w;
    // A negative height puts row 0 at the top, the order in which the loop below writes. With 32
    // bits per pixel the rows have no padding, so the row length is exactly w.
    bh.bV5Height = -h;  // top-down
    bh.bV5Planes = 1;
    bh.bV5BitCount = 32;
    bh.bV5Compression = BI_BITFIELDS;
    bh.bV5RedMask = 0x00FF0000;
    bh.bV5GreenMask = 0x0000FF00;
    bh.bV5BlueMask = 0x000000FF;
    bh.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&bh), DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
    HICON icon = nullptr;
    if (color && mask && px) {
        // Icons take straight alpha; the image holds premultiplied pixels.
        uint32_t* out = static_cast<uint32_t*>(bits);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The source advances by its own stride, which need not equal the width, while the
                // output is packed.
                uint32_t p = px[(size_t)y * stride + x], a = p >> 24;
                uint32_t r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
                // Alpha 255 needs no division and alpha 0 allows none. At alpha 128 a stored red
                // of 64 becomes 64 * 255 / 128 = 127, rounded down.
                if (a && a < 255) {
                    r = r * 255 / a;
                    g = g * 255 / a;
                    b = b * 255 / a;
                }
                out[(size_t)y * w + x] = a << 24 | r << 16 | g << 8 | b;
            }
        ICONINFO ii{TRUE, 0, 0, mask, color};
        // The icon gets its own copies of both bitmaps, so they can be deleted below whether this
        // succeeds or not.
        icon = CreateIconIndirect(&ii);
    }
    if (color) DeleteObject(color);
    if (mask) DeleteObject(mask);
    kit_image_destroy(&image);
    // On failure the previous icon stays in place.
    if (!icon) return;
    SendMessageW(window->hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(window->hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    // The old icon is destroyed only after the window has been given the new one, so it never
    // refers to a dead handle.
    if (window->icon) DestroyIcon(window->icon);
    window->icon = icon;
}

void kit_window_min_size(KitWindow* window, int width, int height) {
    if (!window) return;
    // Only stored: it applies when the system next asks through WM_GETMINMAXINFO, and the present
    // size is not changed.
    window->min_w = width;
    window->min_h = height;
}

bool kit_window_rect(const KitWindow* window, KitRect* out) {
    if (!window || !out) return false;
    // Not shown and never sized: nothing was asked for yet.
    if (!IsWindowVisible(window->hwnd) && (window->asked_w <= 0 || window->asked_h <= 0)) return false;
    RECT c{};
    GetClientRect(window->hwnd, &c);
    POINT origin{0, 0};
    // Reports the client area in screen coordinates, not the outer frame. For a frameless window
    // the two are the same.
    ClientToScreen(window->hwnd, &origin);
    *out = KitRect{origin.x, origin.y, c.right, c.bottom};
    return out->width > 0 && out->height > 0;
}

bool kit_window_client_size(const KitWindow* window, int* width, int* height) {
    if (!window) return false;
    RECT c{};
    GetClientRect(window->hwnd, &c);
    // Either out pointer may be null. A minimised window has an empty client area and gives false.
    if (width) *width = c.right;
    if (height) *height = c.bottom;
    return c.right > 0 && c.bottom > 0;
}

void kit_window_move(KitWindow* window, int x, int y) {
    // The position is that of the outer frame, so on a framed window kit_window_rect reports a
    // point further in.
    if (window) SetWindowPos(window->hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void kit_window_resize(KitWindow* window, int width, int height) {
    if (!window || width <= 0 || height <= 0) return;
    // Stored as well as applied, because restyle applies it again once the frame has changed.
    window->asked_w = width;
    window->asked_h = height;
    apply_size(window);
}

void kit_window_begin_move(KitWindow* window, const KitMouseEvent* press) {
    if (!window || !press) return;
    // The system's move loop runs until the button is released.
    ReleaseCapture();
    // A press on a pretended caption starts the system's own drag. The call returns only when the
    // move has ended, so the caller's code waits here.
    SendMessageW(window->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(press->screen_x, press->screen_y));
}

void kit_window_cursor(KitWindow* window, KitCursor cursor) {
    // The value is also the index into the cursor table, hence the range test. An unchanged cursor
    // costs nothing.
    if (!window || cursor < 0 || cursor > 5 || window->cursor == cursor) return;
    window->cursor = cursor;
    POINT p;
    // Shown at once when the pointer is over the window; otherwise at the next WM_SETCURSOR.
    if (GetCursorPos(&p) && GetAncestor(WindowFromPoint(p), GA_ROOT) == window->hwnd) SetCursor(cursor_of(cursor));
}

KitWindow* kit_window_at(int x, int y) {
    POINT p{x, y};
    HWND under = WindowFromPoint(p);
    // The point may lie on a child window; the comparison with the list needs its top-level
    // ancestor.
    under = under ? GetAncestor(under, GA_ROOT) : nullptr;
    // Windows itself looks through the colour key; Wine does not: below a keyed pixel of ours
    // the answer is the next window down that takes clicks there.
    while (under && !takes_clicks_at(under, p)) {
        do {
            // Steps down the stacking order, past windows that are hidden or do not cover the
            // point. For example, a black overlay pixel above a dialog leads to the dialog; when
            // nothing is left the result is null.
            under = GetWindow(under, GW_HWNDNEXT);
        } while (under && !covers(under, p));
    }
    KitWindow* window = kit_window_of(under);
    // A foreign window that takes the click hides the kit's windows below it, so the answer is
    // null and not the next own window.
    return window && IsWindowVisible(window->hwnd) ? window : nullptr;
}

KitWindow* kit_window_find(const char* title) {
    if (!title) return nullptr;
    std::wstring want = kit_widen(title);
    KitWindow* found = nullptr;
    // The list holds the newest first; the last match is the oldest window.
    for (KitWindow* w = g_windows; w; w = w->next) {
        int n = GetWindowTextLengthW(w->hwnd);
        // One extra character leaves room for the terminating null that GetWindowTextW writes.
        std::wstring text(n + 1, L'\0');
        // Cut to the count really copied, since the reported length may be too large and trailing
        // nulls would spoil the comparison.
        text.resize(GetWindowTextW(w->hwnd, text.data(), n + 1));
        if (text == want) found = w;
    }
    return found;
}
