// The application's side of the dialogs: opening them from the overlay, what they call back,
// and their end.
#include "app/app.h"
#include "base/ui_text.h"
#include "dialogs/about.h"
#include "dialogs/dialog_ui.h"
#include "dialogs/guide.h"
#include "dialogs/settings.h"
#include "kit/kit.h"

namespace {

void on_change(void* app) { app_settings_apply(static_cast<App*>(app)); }
void on_start(void* app) { app_on_guide_start(static_cast<App*>(app)); }
void on_quit(void*) { kit_quit(); }
// The outcome text goes back to the calling dialog. The overlay's own notice is set only by
// app_open_export.
const char* on_export(void* app, const char* hour_key) {
    return app_export_subtitles(static_cast<App*>(app), hour_key);
}

// The initialisers are positional and must follow the field order of DialogHooks. `app` travels as
// a void pointer and is cast straight back to App, so an Overlay pointer must not be put here.
DialogHooks hooks(App* app) { return DialogHooks{on_change, on_start, on_quit, app, on_export}; }

}  // namespace

// The downcast holds because the overlay passed in is the base part of an App. After a failed
// creation app->guide is null: app_create reads that to start recognition without a guide, and a
// later call tries again.
void app_open_guide(Overlay* overlay) {
    App* app = static_cast<App*>(overlay);
    if (!app->guide) {
        app->guide = guide_create(&app->config, hooks(app));
        // A guide nobody can see would hold recognition back for good.
        if (app->guide && !guide_window(app->guide)) guide_destroy(&app->guide);
        if (!app->guide) return;
    }
    guide_show(app->guide, app->window);
}

void app_open_settings(Overlay* overlay) {
    App* app = static_cast<App*>(overlay);
    // The dialog is given the address of app->config and on_change carries no values, so an edit
    // must already be in that record when app_settings_apply runs.
    if (!app->settings_dlg) app->settings_dlg = settings_create(&app->config, hooks(app));
    if (app->settings_dlg) settings_open(app->settings_dlg);
}

void app_open_about(Overlay* overlay) {
    App* app = static_cast<App*>(overlay);
    if (!app->about_dlg) app->about_dlg = about_create();
    if (app->about_dlg) about_open(app->about_dlg);
}

void app_dialogs_redraw(App* app) {
    // A window's title is set when it is made: it follows the language here.
    struct Shown {
        KitWindow* window;
        KitView* view;
        UiText title;
    } shown[] = {
        {app->guide ? app->guide->window : nullptr, app->guide ? app->guide->view : nullptr, kUiGuideTitle},
        {app->settings_dlg ? app->settings_dlg->window : nullptr, app->settings_dlg ? app->settings_dlg->view : nullptr,
         kUiSetTitle},
        {app->about_dlg ? app->about_dlg->window : nullptr, app->about_dlg ? app->about_dlg->view : nullptr,
         kUiAboutTitle},
    };
    // A dialog not yet created has null entries and is skipped.
    for (const Shown& s : shown) {
        if (s.window) kit_window_title(s.window, ui_text(s.title));
        if (s.view) kit_view_redraw(s.view);
    }
}

// Must run before the App is freed, since the guide and the settings dialog were given pointers
// into it. The fonts go last, after the dialogs.
void app_dialogs_destroy(App* app) {
    guide_destroy(&app->guide);
    about_destroy(&app->about_dlg);
    settings_destroy(&app->settings_dlg);
    dialog_fonts_release();
}
