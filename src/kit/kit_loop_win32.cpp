// Program entry and message loop, the hidden window, timers, pointer and screen queries over
// Win32.
#include <cstdlib>

#include "kit/kit_windows_win32.h"

extern const wchar_t kKitWindowClass[] = L"TarnquilKitWindow";

namespace {

HWND g_hidden;

struct LoopState {
    int quit_requested;
    int level;     // nesting of kit_main's loop (0: none runs)
    HANDLE ended;  // set once `destroy` has run, for a console close waiting on it
};
LoopState g_loop;

// A console close, logoff or shutdown ends the process as soon as this handler returns: it waits
// (within the system's own limit) until the loop has ended and `destroy` has run. Ctrl+C and
// Ctrl+Break only ask for the quit, as SIGINT does on Linux.
BOOL WINAPI on_console(DWORD event) {
    if (!g_hidden) return FALSE;
    PostMessageW(g_hidden, kKitMsgQuit, 0, 0);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(g_loop.ended, 4500);
    return TRUE;
}

}  // namespace

HWND kit_hidden_window() { return g_hidden; }

bool kit_narrow(const wchar_t* wide, char* out, int cap) {
    if (!out || cap <= 0) return false;
    out[0] = 0;
    if (!wide || !*wide) return true;
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, out, cap, nullptr, nullptr);
    if (n <= 0) out[0] = 0;
    return n > 0;
}

bool kit_init() {
    if (g_hidden) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = kit_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = nullptr;  // the window sets its own on WM_SETCURSOR
    wc.lpszClassName = kKitWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    // A top-level window, never shown: a message-only one would miss the session's end and
    // cannot own popup menus.
    g_hidden = CreateWindowExW(WS_EX_TOOLWINDOW, kKitWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               wc.hInstance, nullptr);
    if (!g_hidden) return false;
    if (!g_loop.ended) g_loop.ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return true;
}

int kit_main(KitCreateFn create, KitDestroyFn destroy) {
    if (!kit_init()) return 1;
    SetConsoleCtrlHandler(on_console, TRUE);
    void* app = create ? create() : nullptr;
    if (app && !g_loop.quit_requested) {
        ++g_loop.level;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        --g_loop.level;
    }
    if (destroy) destroy(&app);
    SetEvent(g_loop.ended);
    return 0;
}

void kit_quit() {
    g_loop.quit_requested = 1;
    if (g_loop.level > 0) PostQuitMessage(0);
}

void kit_run_for_ms(int ms) {
    uint64_t end = kit_clock_us() + (uint64_t)(ms > 0 ? ms : 0) * 1000;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {  // belongs to an outer loop
                PostQuitMessage((int)msg.wParam);
                return;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        uint64_t now = kit_clock_us();
        if (now >= end) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, (DWORD)((end - now + 999) / 1000), QS_ALLINPUT);
    }
}

// ---- Timers: thread timers (they need no window, so no display either), found by their id.

struct KitTimer {
    unsigned period;
    KitCallback fn;
    void* ctx;
    int firing;  // inside fn: a stop is carried out when it returns
    int stopped;
    UINT_PTR id;     // the system's timer id
    KitTimer* next;  // the running timers
};

namespace {

KitTimer* g_timers;

KitTimer* timer_of(UINT_PTR id) {
    for (KitTimer* l = g_timers; l; l = l->next)
        if (l->id == id) return l;
    return nullptr;
}

void unlink_timer(KitTimer* t) {
    for (KitTimer** l = &g_timers; *l; l = &(*l)->next)
        if (*l == t) {
            *l = t->next;
            return;
        }
}

// A callback that runs a nested loop (a chooser) is not entered again from within it.
void fire_timer(KitTimer* t) {
    if (t->firing) return;
    t->firing = 1;
    t->fn(t->ctx);
    t->firing = 0;
    if (t->stopped) delete t;
}

// A message left in the queue after its timer stopped finds no timer.
void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    if (KitTimer* t = timer_of(id)) fire_timer(t);
}

}  // namespace

KitTimer* kit_timer_start(unsigned period_ms, KitCallback fn, void* ctx) {
    if (!fn || period_ms == 0) return nullptr;
    UINT_PTR id = SetTimer(nullptr, 0, period_ms, on_timer);
    if (!id) return nullptr;
    KitTimer* t = new KitTimer{period_ms, fn, ctx, 0, 0, id, g_timers};
    g_timers = t;
    return t;
}

void kit_timer_period(KitTimer* timer, unsigned period_ms) {
    if (!timer || period_ms == 0 || period_ms == timer->period) return;
    timer->period = period_ms;
    SetTimer(nullptr, timer->id, period_ms, on_timer);  // the same id re-arms it
}

unsigned kit_timer_get_period(const KitTimer* timer) { return timer ? timer->period : 0; }

void kit_timer_stop(KitTimer** timer) {
    if (!timer || !*timer) return;
    KitTimer* t = *timer;
    *timer = nullptr;
    KillTimer(nullptr, t->id);
    unlink_timer(t);
    if (t->firing) {  // freed by the firing once the callback returns
        t->stopped = 1;
        return;
    }
    delete t;
}

// The hidden window's messages; the kit's windows go to their own procedure.
LRESULT kit_hidden_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case kKitMsgQuit: kit_quit(); return 0;
    case WM_CLOSE: return 0;
    default: return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// ---- Pointer and screen

bool kit_pointer(int* x, int* y, int* left_down) {
    POINT p;
    if (!GetCursorPos(&p)) return false;
    // The primary button, wherever the user moved it.
    int key = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (x) *x = p.x;
    if (y) *y = p.y;
    if (left_down) *left_down = (GetAsyncKeyState(key) & 0x8000) ? 1 : 0;
    return true;
}

namespace {

KitRect rect_of(const RECT& r) { return KitRect{r.left, r.top, r.right - r.left, r.bottom - r.top}; }

// The primary monitor's whole area or its work area.
bool primary_rect(KitRect* out, bool work) {
    if (!out) return false;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi)) return false;
    *out = rect_of(work ? mi.rcWork : mi.rcMonitor);
    return out->width > 0 && out->height > 0;
}

struct MonitorList {
    KitRect* out;
    int cap;
    int count;
};

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    MonitorList* list = reinterpret_cast<MonitorList*>(data);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(monitor, &mi)) return TRUE;
    if (list->count < list->cap) list->out[list->count] = rect_of(mi.rcWork);
    ++list->count;
    return TRUE;
}

}  // namespace

bool kit_screen_rect(KitRect* out) { return primary_rect(out, false); }

bool kit_screen_size(int* width, int* height) {
    KitRect r{};
    if (!kit_screen_rect(&r)) return false;
    if (width) *width = r.width;
    if (height) *height = r.height;
    return true;
}

bool kit_work_area(KitRect* out) {
    KitRect r{};
    if (!primary_rect(&r, true)) return false;
    if (out) *out = r;
    return true;
}

int kit_monitor_areas(KitRect* out, int cap) {
    MonitorList list{out, out ? cap : 0, 0};
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
    return list.count;
}
