// What the settings window's files share: drawing, the press actions and the theme cycle.
#pragma once
#include "dialogs/settings.h"

constexpr int kThemeCycleLength = 8;
constexpr float kSettingsExportRowH = 42;  // the subtitle export's row below the update's

// Position 0..7 of a theme in the cycle (a theme outside 0..7 counts as 0).
int settings_theme_position(int theme);
const char* settings_theme_name(int theme);

// The view's draw handler.
void settings_draw(void* ctx, KitDraw* d, float width, float height);
// Carries out the action of a pressed id at view x.
void settings_act(tq_settings_t* dlg, int id, float x);
// Sets the opacity from the pointer's x on the slider; saves and applies a changed value.
void settings_opacity_from(tq_settings_t* dlg, float x);
void settings_hide(tq_settings_t* dlg);
// The export chip's text for the hour key `hour` ("" for the session).
void settings_export_label(const char* hour, char* out, size_t cap);
// A staged update waits for the restart (its ".ready" marker) and no job is adding to it.
bool settings_restart_ready();
