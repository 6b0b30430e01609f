// Popup menus over GtkMenu: items in insertion order, shortcut shown beside the label.
#include <X11/keysym.h>

#include "kit/kit_internal_gtk.h"

// Upper bound on the submenus one menu record can hold; kit_menu_submenu returns null once it is
// reached.
constexpr int kSubmenusMax = 4;

// The record holds its own reference on the GTK menu and owns the records in subs[0] to
// subs[sub_count - 1]. A pending of 0 means that no timer is waiting.
struct KitMenu {
    GtkWidget* menu;
    guint pending;                // source waiting for the buttons to be released before popping up
    KitMenu* subs[kSubmenusMax];  // submenus of its items, gone with it
    int sub_count;
};

namespace {

// Allocated for each item that has a callback and handed to the signal connection, whose end frees
// it through free_action.
struct ItemAction {
    KitCallback fn;
    void* ctx;
};

void on_activate(GtkMenuItem*, gpointer data) {
    const ItemAction* a = static_cast<const ItemAction*>(data);
    if (a->fn) a->fn(a->ctx);
}

void free_action(gpointer data, GClosure*) { delete static_cast<ItemAction*>(data); }

// Only shapes the shortcut text shown: Shift with Control gives 1 | 4 = 5.
GdkModifierType gdk_mods(int modifiers) {
    return (GdkModifierType)(((modifiers & kKitModShift) ? GDK_SHIFT_MASK : 0) |
                             ((modifiers & kKitModControl) ? GDK_CONTROL_MASK : 0) |
                             ((modifiers & kKitModAlt) ? GDK_MOD1_MASK : 0));
}

// At the pointer, for a menu asked for without a press of ours (the press went elsewhere).
void popup_at_pointer_position(KitMenu* menu) {
    int x = 0, y = 0;
    if (!kit_pointer(&x, &y, nullptr)) return;
    // The coordinates are relative to the root window passed below, and both gravities are
    // north-west, so the menu's top-left corner lands on this one-pixel rectangle.
    GdkRectangle at{x, y, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu->menu), gdk_get_default_root_window(), &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, nullptr);
}

// Polled every 20 ms with the menu record as raw data, which is why kit_menu_destroy removes the
// source before freeing the record.
gboolean wait_release(gpointer data) {
    KitMenu* menu = static_cast<KitMenu*>(data);
    GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkModifierType mask = (GdkModifierType)0;
    gdk_window_get_device_position(gdk_get_default_root_window(), device, nullptr, nullptr, &mask);
    if (mask & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) return G_SOURCE_CONTINUE;
    // Cleared first because returning G_SOURCE_REMOVE ends this source: a stale id would block
    // later waits in kit_menu_popup and be removed a second time in kit_menu_destroy.
    menu->pending = 0;
    popup_at_pointer_position(menu);
    return G_SOURCE_REMOVE;
}

}  // namespace

KitMenu* kit_menu_create() {
    if (!kit_display_ready()) return nullptr;
    KitMenu* menu = new KitMenu{};
    menu->menu = gtk_menu_new();
    // Keeps the widget alive until kit_menu_destroy drops this reference, even if the parent item
    // it hangs from is destroyed earlier.
    g_object_ref_sink(menu->menu);
    return menu;
}

namespace {
// Shared last step of plain, check and submenu items. The accelerator is only drawn in the label;
// no key is bound here, so pressing it does not run fn.
void append_item(KitMenu* menu, GtkWidget* item, int key, int modifiers, KitCallback fn, void* ctx) {
    if (key == kKitKeyL) {
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
        if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), XK_l, gdk_mods(modifiers));
    }
    // The connection owns the new ItemAction: destroying the item closes the connection and calls
    // free_action. Items without a callback, such as submenu parents, get no handler.
    if (fn)
        g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new ItemAction{fn, ctx}, free_action,
                              (GConnectFlags)0);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu->menu), item);
    gtk_widget_show(item);
}
}  // namespace

void kit_menu_item(KitMenu* menu, const char* text, int key, int modifiers, KitCallback fn, void* ctx) {
    if (!menu) return;
    append_item(menu, gtk_menu_item_new_with_label(text ? text : ""), key, modifiers, fn, ctx);
}

void kit_menu_check(KitMenu* menu, const char* text, int checked, int radio, int key, int modifiers, KitCallback fn,
                    void* ctx) {
    if (!menu) return;
    GtkWidget* item = gtk_check_menu_item_new_with_label(text ? text : "");
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), radio != 0);
    // In GTK 3 a change of the active state emits "activate", so doing this after append_item
    // would run fn while the menu is still being built.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked != 0);  // before the action is bound
    append_item(menu, item, key, modifiers, fn, ctx);
}

KitMenu* kit_menu_submenu(KitMenu* menu, const char* text) {
    // Checked before anything is created, so a refused submenu leaves the parent menu unchanged.
    if (!menu || menu->sub_count == kSubmenusMax) return nullptr;
    KitMenu* sub = kit_menu_create();
    if (!sub) return nullptr;
    GtkWidget* item = gtk_menu_item_new_with_label(text ? text : "");
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub->menu);
    append_item(menu, item, 0, 0, nullptr, nullptr);
    menu->subs[menu->sub_count++] = sub;
    return sub;
}

// Leaves the menu itself usable and empty. The items go first; each submenu widget survives its
// parent item through the reference its record holds, so kit_menu_destroy can still work on it
// afterwards. Destroying a submenu clears it in turn, which handles deeper nesting.
void kit_menu_clear(KitMenu* menu) {
    if (!menu) return;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu->menu));
    for (GList* i = items; i; i = i->next) gtk_widget_destroy(GTK_WIDGET(i->data));
    g_list_free(items);
    while (menu->sub_count > 0) kit_menu_destroy(&menu->subs[--menu->sub_count]);
}

void kit_menu_separator(KitMenu* menu) {
    if (!menu) return;
    GtkWidget* sep = gtk_separator_menu_item_new();
    gtk_menu_shell_append(GTK_MENU_SHELL(menu->menu), sep);
    gtk_widget_show(sep);
}

// A menu asked for during a button press opens at once from that event. Otherwise wait_release
// opens it when no button is down, and repeated requests share the one timer already pending.
void kit_menu_popup(KitMenu* menu, KitWindow* window) {
    if (!menu) return;
    GdkEvent* event = gtk_get_current_event();
    if (event && event->type == GDK_BUTTON_PRESS) {
        // A menu can be attached to only one widget at a time, so a later popup keeps the first
        // attachment.
        if (window && !gtk_menu_get_attach_widget(GTK_MENU(menu->menu)))
            gtk_menu_attach_to_widget(GTK_MENU(menu->menu), window->widget, nullptr);
        gtk_menu_popup_at_pointer(GTK_MENU(menu->menu), event);
    } else if (!menu->pending) {
        menu->pending = g_timeout_add(20, wait_release, menu);
    }
    // gtk_get_current_event returns a copy that the caller must free, whichever branch was taken.
    if (event) gdk_event_free(event);
}

void kit_menu_destroy(KitMenu** menu) {
    if (!menu || !*menu) return;
    if ((*menu)->pending) g_source_remove((*menu)->pending);
    kit_menu_clear(*menu);
    gtk_widget_destroy((*menu)->menu);
    g_object_unref((*menu)->menu);
    delete *menu;
    *menu = nullptr;
}
