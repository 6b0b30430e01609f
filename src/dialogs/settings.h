// The settings window ("Tarnquil 设置"): theme, subtitle fonts with a preview, background opacity,
// recognition and translation languages, punctuation, the audio source, the installed models with
// a switch each, the program-update action and the subtitle export. One custom-drawn view; every change is saved at
// once and handed to the application. UI thread only.
#pragma once
#include <cstdint>

#include "dialogs/dialog_ui.h"

struct AppConfig;

constexpr float kSettingsWidth = 560;
constexpr int kSettingsMaxHits = 128;
constexpr int kSettingsNoticeTicks = 120;
constexpr int kSettingsLongNoticeTicks = 150;  // update and model actions, and the empty app list
constexpr int kSettingsMaxRows = 6;            // model rows shown

// Hit ids of what the view offers.
enum SettingsHitId : int32_t {
    kSetTheme = 1,
    kSetOrigFont = 3,
    kSetTransFont = 4,
    kSetTranslate = 50,
    kSetDefaults = 51,
    kSetAsrAuto = 52,
    kSetAsrZh = 53,
    kSetAsrEn = 54,
    kSetTransAuto = 55,
    kSetTransZh = 56,
    kSetTransEn = 57,
    kSetSrcSystem = 58,
    kSetSrcMic = 59,
    kSetOpacity = 60,
    kSetSrcApp = 62,
    kSetAsrBilingual = 64,
    kSetPunct = 65,
    kSetAutostart = 66,
    kSetTranscripts = 67,
    kSetTranscriptsDefault = 68,
    kSetExportHour = 69,  // which transcript the export takes: the session, or one hour's file
    kSetExport = 70,
    kSetUiZh = 80,  // the interface language
    kSetUiEn = 81,
    kSetUpdate = 700,
    kSetClose = 900,
    kSetModelSwitch = 1000,  // + row
};

struct tq_settings_t {
    KitWindow* window;  // null without a display
    KitView* view;
    AppConfig* config;
    DialogHooks hooks;  // on_change applies the settings; on_quit ends the program for an update
    int32_t hover_id;   // -1: none
    int32_t notice_ticks;
    int32_t visible;
    int32_t slider_drag;
    int32_t placed;
    int32_t drawn_stand_in;  // whether the last draw said system sound stands in for the application
    float height;            // of the content
    float view_h;            // of the window: the content's height, or the work area's where that is less
    float scroll;            // content px scrolled out above the fixed header, 0..height - view_h
    char notice[128];
    char export_hour[24];  // hour key of the transcript to export, "" for the session
    DialogHit hits[kSettingsMaxHits];
    int32_t hit_count;
};

// Creates the dialog with its view (560 x 760) and, when there is a display, its hidden window.
tq_settings_t* settings_create(AppConfig* config, DialogHooks hooks);
// Fits the height to the model list, centres the window in the work area the first time, shows it.
void settings_open(tq_settings_t* dlg);
// Main-tick service while visible: height changes, and redraws while a notice or an update task lives.
void settings_tick(tq_settings_t* dlg);
bool settings_visible(const tq_settings_t* dlg);
KitWindow* settings_window(const tq_settings_t* dlg);
void settings_destroy(tq_settings_t** dlg);

// The height the model list asks for (at least 360).
float settings_height();
// The window's height for `content` px in a work area `area_h` px high (unknown when 0 or less):
// the content's, or the work area's less 16 px where that is less, at least 360.
float settings_view_height_for(float content, int area_h);
// The header that stays put while the rest scrolls.
constexpr float kSettingsHeaderH = 72;
// The number of model rows there are to show: installed catalogue groups, else the complete models
// the program folder holds (local_shown: the local table, the bilingual recogniser, punctuation).
int settings_model_rows();
// Without a catalogue: the local_shown index of the k-th complete model, -1 beyond the last.
int settings_local_row(int k);

// The view's pointer handlers (press, release, move, which also drags the opacity slider).
void settings_press(void* ctx, const KitMouseEvent* ev);
void settings_release(void* ctx, const KitMouseEvent* ev);
void settings_move(void* ctx, const KitMouseEvent* ev);
void settings_wheel(void* ctx, const KitWheelEvent* ev);

// Texts the view shows that follow from state.
void settings_opacity_text(int opacity, char* out, size_t cap);
const char* settings_update_label();
// The folder the transcripts go to by the settings: the chosen one, else the default ("" unknown).
void settings_transcript_folder(const AppConfig* cfg, char* out, size_t cap);
