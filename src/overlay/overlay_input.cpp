// What the user does with the overlay view: the control bar's buttons, the context menu, the
// wheel, pass-through mode, live translation and the font-size presets.
#include <cstdio>

#include "audio/audio.h"
#include "base/app_log.h"
#include "base/ui_text.h"
#include "overlay/overlay.h"
#include "overlay/overlay_window.h"

namespace {

// Turns events on the view into changes of the shared Overlay. The small callbacks at the end of
// the namespace cast the context pointer and pass on to the overlay_on_ functions, which hit-test
// the control bar and run an action. The context menu reaches many of the same actions through
// bindings kept in static arrays. The translation and font-size actions save the config first and
// then call apply_settings. Window-level state, such as the pointer having left, is kept in the
// struct from overlay_state() instead.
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
void open_export(Overlay* app) {
    if (app->open_export) app->open_export(app);
}
void quit(Overlay*) { kit_quit(); }

// Does nothing in pass-through mode or without a native window, so the move button, which
// glyph_color then draws faint, has no effect.
void begin_window_move(Overlay* app, const KitMouseEvent* ev) {
    KitWindow* native = overlay_state()->native;
    if (app->interactive && native) kit_window_begin_move(native, ev);
}

// What a menu item does; `ctx` is its binding.
struct MenuBinding {
    Overlay* app;
    // Null in the source list's bindings, whose callback reads `source` instead. on_menu_item
    // calls it without a check, so an item using that callback needs a real action.
    void (*action)(Overlay* app);
    SourceChoice source;  // for the items of the source list
};

enum MenuItemKind { kItemPlain, kItemPassthrough, kItemTranslate, kItemSources, kItemSeparator };

// `action` is null for the separator and the source submenu, which fill_menu never connects to
// on_menu_item.
struct MenuEntry {
    UiText label;
    int kind;
    void (*action)(Overlay* app);
};

// Rows appear on screen in this order, and row i uses g_menu_bindings[i].
const MenuEntry kMenu[] = {
    {kUiMenuPassthrough, kItemPassthrough, toggle_passthrough},
    {kUiMenuTranslate, kItemTranslate, toggle_translation},
    {kUiMenuSource, kItemSources, nullptr},
    {kUiMenuGuide, kItemPlain, open_guide},
    {kUiMenuSettings, kItemPlain, open_settings},
    {kUiMenuExport, kItemPlain, open_export},
    {kUiMenuFontSize, kItemPlain, next_font_preset},
    {kUiNone, kItemSeparator, nullptr},
    {kUiMenuAbout, kItemPlain, open_about},
    {kUiMenuQuit, kItemPlain, quit},
};

constexpr int kMenuEntries = sizeof kMenu / sizeof kMenu[0];
// Three entries beyond the application list. The same bound sizes the choices and the bindings and
// is passed as the cap, so one index fits both arrays.
constexpr int kSourceChoicesMax = 3 + kAudioMaxApps;
// The bindings of the menu as last filled (the items call back with them).
MenuBinding g_menu_bindings[kMenuEntries];
// Static because each item holds the address of its element until it is clicked, when a local
// array of fill_sources would be gone.
MenuBinding g_source_bindings[kSourceChoicesMax];

void on_menu_item(void* ctx) {
    const MenuBinding* b = static_cast<const MenuBinding*>(ctx);
    b->action(b->app);
}

void on_source_item(void* ctx) {
    const MenuBinding* b = static_cast<const MenuBinding*>(ctx);
    overlay_choose_source(b->app, &b->source);
    redraw(b->app);
}

// The source list, with the applications playing now.
void fill_sources(Overlay* app, KitMenu* menu) {
    SoundingApp list[kAudioMaxApps];
    int count = audio_list_sounding_apps(list, kAudioMaxApps);
    SourceChoice choices[kSourceChoicesMax];
    // A negative count is passed on as 0, so the choices are still built, from an empty
    // application list.
    int n = overlay_source_choices(app->config.src_mode, app->config.src_app, list, count < 0 ? 0 : count, choices,
                                   kSourceChoicesMax);
    for (int i = 0; i < n; ++i) {
        g_source_bindings[i] = {app, nullptr, choices[i]};
        kit_menu_check(menu, choices[i].label, choices[i].current, 1, 0, 0, on_source_item, &g_source_bindings[i]);
    }
}

// The context menu as things stand: ticks for pass-through and translation, the source by name.
void fill_menu(Overlay* app) {
    // Both popups share app->menu, so the items left by the last one, perhaps the source list
    // alone, have to go first.
    kit_menu_clear(app->menu);
    for (int i = 0; i < kMenuEntries; ++i) {
        const MenuEntry& e = kMenu[i];
        g_menu_bindings[i] = {app, e.action, {}};
        switch (e.kind) {
        case kItemSeparator: kit_menu_separator(app->menu); break;
        case kItemPassthrough:
            // The tick is the negation of `interactive`, because pass-through is stored as its
            // opposite.
            kit_menu_check(app->menu, ui_text(e.label), !app->interactive, 0, kKitKeyL, kKitModControl | kKitModAlt,
                           on_menu_item, &g_menu_bindings[i]);
            break;
        case kItemTranslate:
            kit_menu_check(app->menu, ui_text(e.label), app->config.translate, 0, 0, 0, on_menu_item,
                           &g_menu_bindings[i]);
            break;
        case kItemSources: {
            char name[160], label[200];
            overlay_source_label(app, audio_app_standing_in.load(), name, sizeof name);
            // The text of kUiMenuSourceLabel is itself the format string, so each translation of
            // it must take two strings: the item's label, then the source name.
            snprintf(label, sizeof label, ui_text(kUiMenuSourceLabel), ui_text(e.label), name);
            fill_sources(app, kit_menu_submenu(app->menu, label));
            break;
        }
        default: kit_menu_item(app->menu, ui_text(e.label), 0, 0, on_menu_item, &g_menu_bindings[i]); break;
        }
    }
}

// The source button: the list of sources alone.
void pop_up_sources(Overlay* app) {
    kit_menu_clear(app->menu);
    fill_sources(app, app->menu);
    kit_menu_popup(app->menu, app->window);
}

// What each control-bar button does, and what it is set to now.
void button_tip(const Overlay* app, int k, char* out, size_t cap) {
    char source[160];
    switch (k) {
    case 0: snprintf(out, cap, "%s", ui_text(app->interactive ? kUiTipPassthroughOff : kUiTipPassthroughOn)); break;
    case 1: snprintf(out, cap, "%s", ui_text(kUiTipMove)); break;
    case 2:
        overlay_source_label(app, audio_app_standing_in.load(), source, sizeof source);
        snprintf(out, cap, ui_text(kUiTipSource), source);
        break;
    case 3: snprintf(out, cap, "%s", ui_text(app->config.translate ? kUiTipTranslateOn : kUiTipTranslateOff)); break;
    case 4: snprintf(out, cap, "%s", ui_text(kUiTipGuide)); break;
    case 5: snprintf(out, cap, "%s", ui_text(kUiTipSettings)); break;
    case 6: snprintf(out, cap, "%s", ui_text(kUiTipFontSize)); break;
    case 7: snprintf(out, cap, "%s", ui_text(kUiTipQuit)); break;
    default: out[0] = 0; break;
    }
}

void show_tip(Overlay* app) {
    char tip[256];
    button_tip(app, app->hover_button, tip, sizeof tip);
    if (app->view) kit_view_tooltip(app->view, tip);
}

void on_draw(void* ctx, KitDraw* d, float, float) { overlay_draw(static_cast<Overlay*>(ctx), d); }
void on_press(void* ctx, const KitMouseEvent* ev) { overlay_on_press(static_cast<Overlay*>(ctx), ev); }
void on_release(void* ctx, const KitMouseEvent* ev) { overlay_on_release(static_cast<Overlay*>(ctx), ev); }
void on_move(void* ctx, const KitMouseEvent* ev) { overlay_on_move(static_cast<Overlay*>(ctx), ev); }
void on_wheel(void* ctx, const KitWheelEvent* ev) { overlay_on_wheel(static_cast<Overlay*>(ctx), ev->steps); }
void on_enter(void*) { overlay_on_enter(); }
void on_leave(void*) { overlay_on_leave(); }
}  // namespace

// Filled by position, so the order must follow the members of KitViewHandlers.
const KitViewHandlers kOverlayViewHandlers = {on_draw, on_press, on_release, on_move, on_enter, on_leave, on_wheel};

void overlay_on_enter() { overlay_state()->pointer_left = 0; }

// Dropping left_known makes the next valid poll in overlay_pointer_frozen_outside record a fresh
// reference position.
void overlay_on_leave() {
    OverlayState* os = overlay_state();
    os->pointer_left = 1;
    os->left_known = 0;
}

// The right and bottom bounds are exclusive: with x 100 and width 400, 499 is inside and 500 is
// not. An invalid pointer or window reading counts as not over.
bool overlay_pointer_over(const OverlayPointer* p) {
    const KitRect& r = p->window;
    return p->valid && p->window_valid && p->x >= r.x && p->x < r.x + r.width && p->y >= r.y && p->y < r.y + r.height;
}

// Tells whether the pointer still counts as gone after a leave event. The first valid poll stores
// its position, polls at the same spot keep the answer true, and a different position clears
// pointer_left. Polls at (10,5), (10,5) and (11,5) give true, true, false. An invalid reading
// changes nothing and returns the state as it stands.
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

// The presets must stay in rising order of orig_size, since overlay_next_font_preset takes the
// first larger one.
const FontPreset kFontPresets[kFontPresetCount] = {{13, 22}, {15, 26}, {18, 32}};

void overlay_on_press(Overlay* app, const KitMouseEvent* ev) {
    // The edge is tried first, so a press that starts a resize neither clicks a button nor resets
    // the scroll.
    if (ev->button == kKitButtonLeft && overlay_begin_edge_resize(ev)) return;
    int k = bar_hit_test(app, ev->x, ev->y);
    if (ev->button == kKitButtonRight) {
        if (app->menu) {
            fill_menu(app);
            kit_menu_popup(app->menu, app->window);
        }
        return;
    }
    if (ev->button != kKitButtonLeft) return;
    if (k < 0) {
        // A click on the history while scrolled back returns to the newest line.
        if (app->scroll_offset > 0) {
            app->scroll_offset = app->scroll_idle = 0;
            redraw(app);
        }
        return;
    }
    // The button numbers are shared with button_tip, draw_glyph and glyph_color; reordering the
    // buttons means changing all of them together.
    switch (k) {
    case 0: toggle_passthrough(app); break;
    case 1: begin_window_move(app, ev); break;
    case 2:
        if (app->menu) pop_up_sources(app);
        break;
    case 3: toggle_translation(app); break;
    case 4: open_guide(app); break;
    case 5: open_settings(app); break;
    case 6: next_font_preset(app); break;
    // Returns instead of breaking, so no redraw is requested after quitting.
    case 7: quit(app); return;
    }
    redraw(app);
}

void overlay_on_move(Overlay* app, const KitMouseEvent* ev) {
    overlay_track_edges(ev);
    int k = bar_hit_test(app, ev->x, ev->y);
    // Tip and redraw follow only a change of button, so movement within one button does not
    // request them again.
    if (k != app->hover_button) {
        app->hover_button = k;
        show_tip(app);
        redraw(app);
    }
}

void overlay_on_release(Overlay*, const KitMouseEvent* ev) {
    if (ev->button == kKitButtonLeft) overlay_state()->resizing = 0;
}

void overlay_on_wheel(Overlay* app, int steps) {
    float stops[kHistoryLines];
    int n = overlay_scroll_stops(app, stops, kHistoryLines);
    // The line at the bottom now (the offset may be on its way back to the newest line).
    int at = 0;
    while (at + 1 < n && stops[at + 1] <= app->scroll_offset + 0.5f) ++at;
    int to = at + steps;
    // With an empty history n is 0 and `to` becomes -1, which is why the next line tests n before
    // indexing.
    to = to >= n ? n - 1 : to < 0 ? 0 : to;
    app->scroll_offset = n > 0 ? stops[to] : 0;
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
    // The bar jumps to its end state. At 0 bar_hit_test, which ignores a bar below 0.3, stops
    // reporting buttons at once; at 1 they respond immediately.
    app->bar_fade = app->interactive ? 1.0f : 0.0f;
    redraw(app);
}

void toggle_translation(Overlay* app) {
    app->config.translate = !app->config.translate;
    config_save(&app->config);                          // at once: a program killed later keeps it
    if (app->apply_settings) app->apply_settings(app);  // the pipeline's switch follows
    app_log("[ui] 实时翻译切换为 %s", app->config.translate ? "开" : "关");
    redraw(app);
}

// Finds the first preset strictly larger than the given size, wrapping to the first when there is
// none. Sizes between presets work too: 15 and 16 both give index 2, and 18 gives 0.
int overlay_next_font_preset(int orig_size) {
    for (int i = 0; i < kFontPresetCount; ++i)
        if (kFontPresets[i].orig_size > orig_size) return i;
    return 0;
}

// The step is chosen by orig_size alone, and trans_size is then overwritten with the preset's
// partner value, whatever it was before.
void next_font_preset(Overlay* app) {
    const FontPreset& p = kFontPresets[overlay_next_font_preset(app->config.orig_size)];
    app->config.orig_size = p.orig_size;
    app->config.trans_size = p.trans_size;
    config_save(&app->config);
    if (app->apply_settings) app->apply_settings(app);  // the fonts and the view follow
}

KitMenu* overlay_menu_create(Overlay*) { return kit_menu_create(); }  // filled as it pops up
