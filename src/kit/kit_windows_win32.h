// What the Win32 files of the kit's window half share: the records behind windows, views and the
// hidden window that owns popup menus and carries quit requests. UI thread only.
#pragma once
#include "kit/kit_internal_win32.h"

struct KitView {
    float width, height;
    KitViewHandlers handlers;
    void* ctx;
    KitWindow* owner;   // the window the view fills, or null
    KitImage* frame;    // back buffer of the last paint, reused while the size stays
    int inside;         // the pointer is over the view (a leave notice is armed)
    char tooltip[256];  // UTF-8; "" shows none
};

struct KitWindow {
    HWND hwnd;
    KitView* view;
    KitCallback on_close;
    void* close_ctx;
    KitCallback on_escape;  // the Escape key while the window has the focus
    void* escape_ctx;
    int frameless;  // overlay or dialog dressing: the whole window is client area
    int layered;    // overlay dressing: black is the colour key
    int passthrough;
    int alpha;             // window alpha 0..255
    int asked_w, asked_h;  // client size last asked for (0: none yet)
    int min_w, min_h;      // smallest client size the user may drag it to (0: none)
    KitCursor cursor;      // shown over the client area
    HICON icon;            // from kit_window_icon, destroyed with the window
    HWND tip;              // the tooltip control, made with the first tooltip text
    KitWindow* next;       // every window of the kit, newest first
};

// The window class of every kit window and the hidden window; registered by kit_init.
extern const wchar_t kKitWindowClass[];
// The hidden top-level window: owner of popup menus, target of quit requests. Null
// before kit_init.
HWND kit_hidden_window();
// The first of the kit's windows (follow `next`).
KitWindow* kit_windows();
// The kit window behind a handle, or null for the hidden window and foreign windows.
KitWindow* kit_window_of(HWND hwnd);

// The window procedure's share of the view: painting and pointer messages. True when handled,
// with the answer in `result`.
bool kit_view_message(KitView* view, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result);
// The tooltip control follows the view's text.
void kit_view_sync_tooltip(KitView* view);
// True while a view's press handler runs: a popup menu then opens at once.
bool kit_view_in_press();

// UTF-16 to UTF-8, NUL-terminated within `cap` bytes; false when it does not fit or is not valid.
bool kit_narrow(const wchar_t* wide, char* out, int cap);

// Messages of the hidden window.
enum KitHiddenMessage {
    kKitMsgQuit = WM_APP + 1,  // a console close or Ctrl+C: quit as kit_quit does
};

// The procedure of every window of the kit's class; the hidden window's messages go on to
// kit_hidden_message.
LRESULT CALLBACK kit_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT kit_hidden_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
