// Popup menus over Win32 menus: items in insertion order, shortcut shown beside the label, run
// with TrackPopupMenu and the chosen item's action called when it returns.
#include <cstdio>
#include <cstring>
#include <vector>

#include "kit/kit_windows_win32.h"

constexpr int kSubmenusMax = 4;
constexpr int kItemsMax = 256;  // per menu: the item's index is the low byte of its command id

namespace {

struct ItemAction {
    KitCallback fn;
    void* ctx;
};

}  // namespace

struct KitMenu {
    HMENU menu;
    int index;  // 0 for a top menu, 1..4 for its submenus: the high byte of the command ids
    std::vector<ItemAction> actions;
    KitMenu* subs[kSubmenusMax];  // submenus of its items, gone with it
    int sub_count;
    KitMenu* top;  // the menu that pops up
};

namespace {

// The label with its shortcut after a tab, which the menu shows right-aligned.
std::wstring item_text(const char* text, int key, int modifiers) {
    char label[600];
    snprintf(label, sizeof label, "%s", text ? text : "");
    if (key == kKitKeyL)
        snprintf(label + strlen(label), sizeof label - strlen(label), "\t%s%s%sL",
                 (modifiers & kKitModControl) ? "Ctrl+" : "", (modifiers & kKitModAlt) ? "Alt+" : "",
                 (modifiers & kKitModShift) ? "Shift+" : "");
    return kit_widen(label);
}

void append(KitMenu* menu, UINT type, UINT state, const char* text, int key, int modifiers, KitCallback fn, void* ctx,
            HMENU sub) {
    if ((int)menu->actions.size() >= kItemsMax) return;
    std::wstring wide = item_text(text, key, modifiers);
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask =
        MIIM_FTYPE | MIIM_STATE | MIIM_ID | ((type & MFT_SEPARATOR) ? 0 : MIIM_STRING) | (sub ? MIIM_SUBMENU : 0);
    mi.fType = type;
    mi.fState = state;
    mi.wID = (UINT)(menu->index << 8 | ((int)menu->actions.size() + 1));
    mi.dwTypeData = wide.data();
    mi.hSubMenu = sub;
    InsertMenuItemW(menu->menu, GetMenuItemCount(menu->menu), TRUE, &mi);
    menu->actions.push_back(ItemAction{fn, ctx});
}

// The action behind a command id that TrackPopupMenu returned.
ItemAction action_of(const KitMenu* top, UINT id) {
    int index = (int)(id >> 8), item = (int)(id & 255) - 1;
    const KitMenu* menu = index == 0 ? top : nullptr;
    for (int i = 0; i < top->sub_count && !menu; ++i)
        if (top->subs[i]->index == index) menu = top->subs[i];
    if (!menu || item < 0 || item >= (int)menu->actions.size()) return ItemAction{nullptr, nullptr};
    return menu->actions[item];
}

bool buttons_held() {
    return (GetAsyncKeyState(VK_LBUTTON) | GetAsyncKeyState(VK_RBUTTON) | GetAsyncKeyState(VK_MBUTTON)) & 0x8000;
}

void track(KitMenu* menu, KitWindow* window) {
    POINT p;
    if (!GetCursorPos(&p)) return;
    // The menu closes on a click elsewhere only while its owner is the foreground window, and
    // its keys come through the owner's focus. A window of ours that has the focus owns it;
    // otherwise the hidden window takes that part, so that the overlay is never activated.
    HWND owner = window && GetForegroundWindow() == window->hwnd ? window->hwnd : kit_hidden_window();
    SetForegroundWindow(owner);
    ReleaseCapture();
    UINT id = (UINT)TrackPopupMenu(menu->menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, p.x, p.y,
                                   0, owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
    if (!id) return;
    ItemAction a = action_of(menu, id);
    if (a.fn) a.fn(a.ctx);
}

// A menu asked for without a press of ours opens once the buttons are up.
KitMenu* g_pending;
KitWindow* g_pending_window;
UINT_PTR g_pending_timer;

void CALLBACK wait_release(HWND, UINT, UINT_PTR id, DWORD) {
    if (buttons_held()) return;
    KillTimer(nullptr, id);
    g_pending_timer = 0;
    KitMenu* menu = g_pending;
    g_pending = nullptr;
    if (menu) track(menu, g_pending_window);
}

}  // namespace

KitMenu* kit_menu_create() {
    if (!kit_hidden_window()) return nullptr;
    HMENU handle = CreatePopupMenu();
    if (!handle) return nullptr;
    KitMenu* menu = new KitMenu{};
    menu->menu = handle;
    menu->top = menu;
    return menu;
}

void kit_menu_item(KitMenu* menu, const char* text, int key, int modifiers, KitCallback fn, void* ctx) {
    if (menu) append(menu, MFT_STRING, MFS_ENABLED, text, key, modifiers, fn, ctx, nullptr);
}

void kit_menu_check(KitMenu* menu, const char* text, int checked, int radio, int key, int modifiers, KitCallback fn,
                    void* ctx) {
    if (!menu) return;
    append(menu, MFT_STRING | (radio ? MFT_RADIOCHECK : 0), checked ? MFS_CHECKED : MFS_UNCHECKED, text, key, modifiers,
           fn, ctx, nullptr);
}

KitMenu* kit_menu_submenu(KitMenu* menu, const char* text) {
    if (!menu || menu->top != menu || menu->sub_count == kSubmenusMax) return nullptr;
    KitMenu* sub = kit_menu_create();
    if (!sub) return nullptr;
    sub->top = menu;
    sub->index = menu->sub_count + 1;
    append(menu, MFT_STRING, MFS_ENABLED, text, 0, 0, nullptr, nullptr, sub->menu);
    menu->subs[menu->sub_count++] = sub;
    return sub;
}

void kit_menu_clear(KitMenu* menu) {
    if (!menu) return;
    // The submenus' handles go with their items: detach them first and destroy them with their records.
    while (GetMenuItemCount(menu->menu) > 0) RemoveMenu(menu->menu, 0, MF_BYPOSITION);
    menu->actions.clear();
    while (menu->sub_count > 0) kit_menu_destroy(&menu->subs[--menu->sub_count]);
}

void kit_menu_separator(KitMenu* menu) {
    if (menu) append(menu, MFT_SEPARATOR, 0, nullptr, 0, 0, nullptr, nullptr, nullptr);
}

void kit_menu_popup(KitMenu* menu, KitWindow* window) {
    if (!menu) return;
    if (kit_view_in_press() || !buttons_held()) {
        track(menu, window);
        return;
    }
    g_pending = menu;
    g_pending_window = window;
    if (!g_pending_timer) g_pending_timer = SetTimer(nullptr, 0, 20, wait_release);
}

void kit_menu_destroy(KitMenu** menu) {
    if (!menu || !*menu) return;
    KitMenu* m = *menu;
    *menu = nullptr;
    if (g_pending == m) g_pending = nullptr;
    kit_menu_clear(m);
    DestroyMenu(m->menu);
    delete m;
}
