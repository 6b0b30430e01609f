// The application object and the operations around it: lifecycle and main tick. Everything
// declared here runs on the UI thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "overlay/overlay.h"

// The three dialog objects; each dialog's own header defines its record.
struct tq_settings_t;
struct tq_guide_t;
struct tq_about_t;

struct LineUpdate;

// The application object: the overlay's record and what only the application itself keeps.
struct App : Overlay {
    // dialogs, created on first use
    tq_settings_t* settings_dlg;
    tq_guide_t* guide;
    tq_about_t* about_dlg;
    // recognition control
    int32_t start_requested;
    int32_t restart_requested;
    int32_t recognition_pending;
    int32_t recognition_running;
    // the overlay's hint: the model folders are looked at once a second
    float hint_timer;
    int32_t hint_models_ready;
    // the model files' last look (app_models.cpp)
    float models_timer;
    int32_t models_seen;    // a first look was taken
    uint64_t models_last;   // signature of the last look
    uint64_t models_acted;  // signature the engines were last loaded for
    // the subtitle export (app_export.cpp)
    char session_stamp[kStampCap];  // transcript timestamp of the start: the session's lines are those after it
    char export_folder[1024];       // where the last export went ("": the chooser's own choice)
    const char* export_notice;      // what the overlay's foot says of the last export, null: nothing
    float export_notice_s;          // seconds it still shows
};

// --- Application lifecycle (app_lifecycle.cpp) ---
// Zeroes `app` and sets the initial values of its fields (the overlay's, and apply_settings).
void app_defaults(App* app);
App* app_create();
void app_destroy(App** app);
// The interface language of the settings, chosen from the system's when they name none (a first
// start), made the one the windows show.
void app_language_at_start(AppConfig* cfg);
void recognition_request_start(App* app);
// Applies the settings as they now stand: every change of a setting (the settings dialog, the
// guide's start, the overlay's buttons and menu) ends here. What is applied is compared with what
// its owner holds (the pipeline's settings, the audio selection's record) and only a difference is
// carried over; a change of recognition language or punctuation restarts a running recognition.
void app_settings_apply(App* app);
// The guide's start callback: the user finished onboarding.
void app_on_guide_start(App* app);
// Whether the program starts recognition as it starts: the guide need not come first, or it comes
// only for an optional model while the first start is over and a recognition model is ready.
bool app_starts_at_create(const AppConfig* cfg);

// --- Dialogs (app_dialogs.cpp) ---
// The overlay's menu and bar open these (created on first use).
void app_open_guide(Overlay* app);
void app_open_settings(Overlay* app);
void app_open_about(Overlay* app);
// Redraws the dialogs that exist and titles their windows again (after a change of language).
void app_dialogs_redraw(App* app);
// Destroys the dialogs that exist: guide, about, settings.
void app_dialogs_destroy(App* app);

// --- The overlay's hint (app_hint.cpp) ---
// What the hint is chosen from.
struct AppHintFacts {
    int running;              // recognition runs
    int starting;             // a start is requested or loading its model
    int models_ready;         // a recognition model is installed
    int audio_open;           // the main source opened
    int app_mode;             // one application's sound was chosen
    int app_stand_in;         // ... and system sound stands in while it does not play
    const char* app_name;     // that application
    const char* models_dir;   // where models go
    const char* start_error;  // why the last start failed, "" when it did not
    int audio_failing;        // every open source fails to deliver
};
// The hint's text for these facts: the first obstacle, then on a second line what to do.
void app_hint_text(const AppHintFacts* facts, char* out, size_t cap);
// Brings the overlay's hint up to date (each tick); redraws when it changed.
void app_step_hint(App* app, float dt);

// --- One program per folder (app_instance.cpp) ---
// Takes the program folder's lock before anything starts. False when a program of this folder
// already runs: it was asked to come forward (logged) and this start ends.
bool app_instance_take();
// Brings the windows forward when another start asked for it (main tick).
void app_instance_serve(App* app);
// Lets go of the lock: at exit, before the update lock goes, so that the program the updater starts
// then finds it free.
void app_instance_release();

// --- The model files while running (app_models.cpp) ---
// A signature of the sizes and dates of the files below `models_dir` (0 when it is no folder);
// files a download is still writing (".part", ".chunk") and version markers (".tqver") do not count.
uint64_t app_models_signature(const char* models_dir);
// Each tick: every two seconds a look at the model files; once a change has held for one look,
// a running recognition restarts (every engine loads again), a failed start is tried again and
// the translation engine may open at once.
void app_step_models(App* app, float dt);
// What the overlay's notice says of the engines, null for nothing.
struct AppModelFacts {
    int running;       // recognition runs
    int start_failed;  // the last start failed and none runs
    int has_lines;     // the overlay shows lines, so the hint is not seen
    int translating;   // live translation is on
    int mt_failing;    // the translation engine's last opening failed
};
const char* app_models_notice_for(const AppModelFacts* facts);
const char* app_models_notice(App* app);

// --- Subtitle export (app_export.cpp) ---
// Asks for a file with the save chooser and writes the session's sentences (`hour_key` null) or
// those of one hour's transcript into it as SubRip or WebVTT (by the name's extension, else by the
// type chosen). What to tell the user, null when the chooser was cancelled.
const char* app_export_subtitles(App* app, const char* hour_key);
// The overlay menu's item: the session, its outcome on the overlay's foot for a few seconds.
void app_open_export(Overlay* app);
// Each tick: the export's notice runs out.
void app_step_export(App* app, float dt);

// --- Main tick (app_tick.cpp) ---
// One tick: reads the pointer through the kit, then app_tick_at.
void app_tick(App* app, float dt);
// The same with the pointer given (tests drive the tick without a display).
void app_tick_at(App* app, float dt, const OverlayPointer* pointer);
// Handles one update taken from the pipeline.
void app_take_update(App* app, const LineUpdate* update);
