// The about window ("Tarnquil 关于"): a fixed-size card in the program's theme with the version,
// the update server in use, where the models, the runtime, the transcripts and the log live (the
// last two with a button that shows the folder) and how to reach the maker.
// Created once, hidden rather than destroyed, released at exit. UI thread only.
#pragma once
#include <cstdint>

#include "base/config.h"
#include "kit/kit.h"

struct tq_about_t {
    KitWindow* window;  // null without a display; the view then stands alone
    KitView* view;      // 480 x 376
    KitImage* logo;     // null: an accent square with "TQ" stands in
    int32_t hover;      // 1 over the close button, 2 and 3 over the transcript and log folders' "打开",
                        // 0 elsewhere, -1 before the first move
    int32_t visible;
    int32_t placed;     // centred in the work area once; later openings keep the user's place
    KitWindow* native;  // the top-level window found by its title, or null
    AppConfig config;   // a private copy, read again on every opening
};

// Builds the hidden window, its view and logo and reads the settings copy.
tq_about_t* about_create();
// Reads the settings copy again, centres the window on its first opening and shows it.
void about_open(tq_about_t* dlg);
bool about_visible(const tq_about_t* dlg);
KitWindow* about_window(const tq_about_t* dlg);
// Releases the window (or the lone view) and the logo; nulls the reference.
void about_destroy(tq_about_t** dlg);

// The view's handlers, given the dialog as context.
void about_on_draw(void* dlg, KitDraw* d, float width, float height);
void about_on_press(void* dlg, const KitMouseEvent* ev);
void about_on_move(void* dlg, const KitMouseEvent* ev);
// The window's close request.
void about_on_close(void* dlg);
