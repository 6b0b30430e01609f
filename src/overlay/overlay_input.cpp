// What the user does with the overlay view: the control bar's buttons, the context menu, the
// wheel, pass-through mode, live translation and the font-size presets.
#include "base/app_log.h"
#include "overlay/overlay.h"
#include "overlay/overlay_window.h"
#include "pipeline/pipeline.h"

namespace {
constexpr float kWheelStep = 42, kScrollMax = 2000;

void redraw(Overlay* app) {
    if (app->view) kit_view_redraw(app->view);
}

// The resource, settings and about windows belong to the application's dialogs.
void open_guide(Overlay* app) {
    if (app->open_guide) app->open_guide(app);
}
void open_settings(Overlay* app) {
    if (app->open_settings) app->open_settings(app);
}
void open_about(Overlay* app) {
    if (app->open_about) app->open_about(app);
}
void quit(Overlay*) { kit_quit(); }

void begin_window_move(Overlay* app, const KitMouseEvent* ev) {
    KitWindow* native = overlay_state()->native;
    if (app->interactive && native) kit_window_begin_move(native, ev);
}

struct MenuEntry {
    const char* label;  // null: separator
    int key;
    int modifiers;
    void (*action)(Overlay* app);
};

const MenuEntry kMenu[] = {
    {"切换鼠标穿透", kKitKeyL, kKitModControl | kKitModAlt, toggle_passthrough},
    {"实时翻译 开 / 关", 0, 0, toggle_translation},
    {"资源与运行库…", 0, 0, open_guide},
    {"外观设置…", 0, 0, open_settings},
    {"切换字号", 0, 0, next_font_preset},
    {nullptr, 0, 0, nullptr},
    {"关于 Tarnquil…", 0, 0, open_about},
    {"退出", 0, 0, quit},
};

// Menu items call back with the entry; the Overlay travels beside it.
struct MenuBinding {
    const MenuEntry* entry;
    Overlay* app;
};
MenuBinding g_menu_bindings[sizeof kMenu / sizeof kMenu[0]];

void on_menu_item(void* ctx) {
    const MenuBinding* b = static_cast<const MenuBinding*>(ctx);
    b->entry->action(b->app);
}

void on_draw(void* ctx, KitDraw* d, float, float) { overlay_draw(static_cast<Overlay*>(ctx), d); }
void on_press(void* ctx, const KitMouseEvent* ev) { overlay_on_press(static_cast<Overlay*>(ctx), ev); }
void on_release(void* ctx, const KitMouseEvent* ev) { overlay_on_release(static_cast<Overlay*>(ctx), ev); }
void on_move(void* ctx, const KitMouseEvent* ev) { overlay_on_move(static_cast<Overlay*>(ctx), ev); }
void on_wheel(void* ctx, const KitWheelEvent* ev) { overlay_on_wheel(static_cast<Overlay*>(ctx), ev->steps); }
void on_enter(void*) { overlay_on_enter(); }
void on_leave(void*) { overlay_on_leave(); }
}  // namespace

const KitViewHandlers kOverlayViewHandlers = {on_draw, on_press, on_release, on_move, on_enter, on_leave, on_wheel};

void overlay_on_enter() { overlay_state()->pointer_left = 0; }

void overlay_on_leave() {
    OverlayState* os = overlay_state();
    os->pointer_left = 1;
    os->left_known = 0;
}

bool overlay_pointer_over(const OverlayPointer* p) {
    const KitRect& r = p->window;
    return p->valid && p->window_valid && p->x >= r.x && p->x < r.x + r.width && p->y >= r.y && p->y < r.y + r.height;
}

bool overlay_pointer_frozen_outside(const OverlayPointer* p) {
    OverlayState* os = overlay_state();
    if (!os->pointer_left || !p->valid) return os->pointer_left != 0;
    if (!os->left_known) {
        os->left_known = 1;
        os->left_x = p->x;
        os->left_y = p->y;
    } else if (p->x != os->left_x || p->y != os->left_y) {
        os->pointer_left = 0;  // polling sees the pointer move again
    }
    return os->pointer_left != 0;
}

const FontPreset kFontPresets[kFontPresetCount] = {{13, 22}, {15, 26}, {18, 32}};

void overlay_on_press(Overlay* app, const KitMouseEvent* ev) {
    if (ev->button == kKitButtonLeft && overlay_begin_edge_resize(ev)) return;
    int k = bar_hit_test(app, ev->x, ev->y);
    if (ev->button == kKitButtonRight) {
        if (app->menu) kit_menu_popup(app->menu, app->window);
        return;
    }
    if (ev->button != kKitButtonLeft || k < 0) return;
    switch (k) {
    case 0: toggle_passthrough(app); break;
    case 1: begin_window_move(app, ev); break;
    case 2: cycle_source(app); break;
    case 3: toggle_translation(app); break;
    case 4: open_guide(app); break;
    case 5: open_settings(app); break;
    case 6: next_font_preset(app); break;
    case 7: quit(app); return;
    }
    redraw(app);
}

void overlay_on_move(Overlay* app, const KitMouseEvent* ev) {
    overlay_track_edges(ev);
    int k = bar_hit_test(app, ev->x, ev->y);
    if (k != app->hover_button) {
        app->hover_button = k;
        redraw(app);
    }
}

void overlay_on_release(Overlay*, const KitMouseEvent* ev) {
    if (ev->button == kKitButtonLeft) overlay_state()->resizing = 0;
}

void overlay_on_wheel(Overlay* app, int steps) {
    float s = app->scroll_offset + steps * kWheelStep;
    app->scroll_offset = s < 0 ? 0 : s > kScrollMax ? kScrollMax : s;
    app->scroll_idle = 0;
    redraw(app);
}

void overlay_on_hotkey(void* app) { toggle_passthrough(static_cast<Overlay*>(app)); }

void toggle_passthrough(Overlay* app) {
    OverlayState* os = overlay_state();
    int old = app->interactive;
    app->interactive = !old;
    os->mouse_passthru = old;  // 1 when pass-through mode was just switched on
    if (os->native) {
        kit_window_passthrough(os->native, os->mouse_passthru);
        kit_window_raise(os->native);
    }
    if (old) app->bar_hover = 0;
    app->bar_fade = app->interactive ? 1.0f : 0.0f;
    redraw(app);
}

void toggle_translation(Overlay* app) {
    app->live_translate = !app->live_translate;
    app->config.translate = app->live_translate;
    config_save(&app->config);  // at once: a program killed later keeps it
    set_translation(app->live_translate);
    app_log("[ui] 实时翻译切换为 %s", app->live_translate ? "开" : "关");
    redraw(app);
}

void next_font_preset(Overlay* app) {
    app->font_preset = (app->font_preset + 1) % kFontPresetCount;
    app->config.orig_size = kFontPresets[app->font_preset].orig_size;
    app->config.trans_size = kFontPresets[app->font_preset].trans_size;
    config_save(&app->config);
    apply_appearance(app);
}

KitMenu* overlay_menu_create(Overlay* app) {
    KitMenu* menu = kit_menu_create();
    if (!menu) return nullptr;
    for (size_t i = 0; i < sizeof kMenu / sizeof kMenu[0]; ++i) {
        if (!kMenu[i].label) {
            kit_menu_separator(menu);
            continue;
        }
        g_menu_bindings[i] = {&kMenu[i], app};
        kit_menu_item(menu, kMenu[i].label, kMenu[i].key, kMenu[i].modifiers, on_menu_item, &g_menu_bindings[i]);
    }
    return menu;
}
