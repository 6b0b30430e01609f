// The overlay window: the part of the application object that it shows and the user handles
// (the settings, the audio sources, the subtitle history, the view's own state), its drawing,
// its interaction and its window. Everything declared here runs on the UI thread.
#pragma once
#include <cstdint>

#include "audio/audio.h"
#include "audio/audio_select.h"
#include "base/config.h"
#include "kit/kit.h"
#include "pipeline/pipeline_intake.h"

constexpr int kLayoutLines = kHistoryLines;
constexpr int kHintCap = 256;
constexpr int kLevelBars = 24;
constexpr int kBarButtons = 8;

// Minimum size of the overlay window.
constexpr int kOverlayMinW = 360;
constexpr int kOverlayMinH = 120;

// Timer periods of the main tick, in ms.
constexpr uint32_t kTickFastMs = 33;
constexpr uint32_t kTickSlowMs = 100;

// One line as the last draw measured it.
struct LineLayout {
    const char* text;
    const char* translation;
    float text_h;
    float trans_h;  // 0 without translation
    float block_h;
    uint8_t is_final;
};

// The overlay's record. It extends the intake, whose history it shows; the application object
// extends it (app/app.h), so everything the overlay draws or changes is here and nothing of the
// layers above is seen.
struct Overlay : SubtitleIntake {
    // kit objects
    KitWindow* window;
    KitView* view;  // fills the window
    KitMenu* menu;
    // fonts
    KitFont* font_orig;   // family/orig_size, regular
    KitFont* font_trans;  // trans_family/trans_size, bold
    KitFont* font_icon;   // default font, 12 px: glyph buttons
    KitFont* font_hint;   // default font, 12 px: empty-overlay hint
    // The settings: what the user chose. The overlay's buttons change them and ask the
    // application to apply them (apply_settings); what was applied lives with each part.
    AppConfig config;
    // What the source selection applied: the audio layer's record, which only its audio_select_*
    // write (through select_sources).
    AudioSelection sources;
    // view state
    float view_w, view_h;
    int32_t interactive;  // 0 while pass-through mode is on
    int32_t cursor_inside;
    int32_t bar_hover;
    int32_t hover_button;  // 0..7 or -1
    float bar_fade;        // 0..1
    int32_t applied_alpha;
    float slide_offset;
    float scroll_offset;  // px the history is lifted by the wheel; 0 shows the newest line
    float scroll_idle;    // seconds since the last wheel step
    LineLayout layout[kLayoutLines];
    int32_t layout_count;
    // The level meter (overlay_level_step): the bars, and the loudest level since the last bar.
    float level_history[kLevelBars];  // oldest first, 0..1
    float level_peak;                 // dB, -96 after each bar
    float level_timer;                // seconds since the last bar
    int32_t redraw_needed;
    // What the overlay says while it has no line to show (set by the application).
    char hint[kHintCap];
    // A fixed text shown at the overlay's foot while a fault lasts (settings or transcripts not
    // saved); null: none. Set by the application's tick.
    const char* notice;
    // The windows the menu and the bar open; the application sets them (null: nothing opens).
    void (*open_guide)(Overlay* app);
    void (*open_settings)(Overlay* app);
    void (*open_about)(Overlay* app);
    void (*open_export)(Overlay* app);  // the subtitle export of the session
    // Applies the settings as they now stand, after the overlay changed them; the application
    // sets it (null: nothing is applied).
    void (*apply_settings)(Overlay* app);
};

// Initial values of the overlay fields, as app_create sets them after zeroing.
constexpr float kViewDefaultW = 720.0f;
constexpr float kViewDefaultH = 168.0f;
constexpr int32_t kWindowAlphaStart = 242;

// Edges of the overlay window for resizing.
enum OverlayEdge {
    kEdgeNone = 0,
    kEdgeLeft,
    kEdgeRight,
    kEdgeTop,
    kEdgeTopLeft,
    kEdgeTopRight,
    kEdgeBottom,
    kEdgeBottomLeft,
    kEdgeBottomRight,
};

// What one poll sees: the pointer on the screen, the left button, whether another toplevel
// window of this program lies under the pointer, and the overlay window's rectangle.
struct OverlayPointer {
    int32_t valid;  // 0 when the pointer could not be read
    int32_t x, y;
    int32_t left_down;
    int32_t over_own_other;
    int32_t window_valid;  // 0 when the window rectangle is unknown
    KitRect window;
};

// Process-wide state of the overlay window beside its record.
struct OverlayState {
    KitWindow* native;       // the overlay window once it is set up; null before
    KitTimer* timer;         // the timer that runs the main tick
    int32_t mouse_passthru;  // clicks pass through while 1
    // window move and resize
    int32_t resizing;
    int32_t moving;
    int32_t edge;  // OverlayEdge being dragged
    int32_t resize_px, resize_py;
    KitRect resize_rect;
    int32_t move_px, move_py;
    KitRect move_rect;
    int32_t button_was_down;
    int32_t window_alpha;  // 242 at start
    uint32_t timer_ms;     // 33 at start
    double prev_tick;      // monotonic seconds of the previous tick; < 0 before the first
    // The pointer left the view (its leave event). Under XWayland the polled position freezes
    // while the pointer is over native Wayland windows, so the last polled position counts as
    // outside until the pointer enters again or the polled position moves.
    int32_t pointer_left;
    int32_t left_known;  // left_x/left_y hold the polled position seen after the leave
    int32_t left_x, left_y;
    Overlay* app;
    void (*tick)(Overlay* app, float dt);  // the main tick, set by the application
};
OverlayState* overlay_state();

// Sets the overlay's initial values after zeroing (interactive 1, hover_button -1, bar_fade 1,
// applied_alpha -1, level_peak -96, view 720 x 168, the hint "等待声音…").
void overlay_defaults(Overlay* app);
// Text fonts from the settings (released first), the two small fonts when missing.
void overlay_build_fonts(Overlay* app);
// Fonts, view size and opacity from the settings, then a redraw.
void apply_appearance(Overlay* app);
void apply_opacity(Overlay* app);
void sync_view_size(Overlay* app);
// One tick of the level meter with the input level now (dB): the loudest level of each tenth of a
// second becomes the newest bar, (dB + 54) / 48 within 0..1; redraws while the bars show sound.
void overlay_level_step(Overlay* app, float level_db, float dt);

// --- Drawing (overlay_draw.cpp) ---
// The overlay view's handlers: draw, press, release, move, wheel (enter and exit do nothing);
// the view's context is the Overlay.
extern const KitViewHandlers kOverlayViewHandlers;
void overlay_draw(Overlay* app, KitDraw* draw);
void draw_text_outlined(KitDraw* draw, const Overlay* app, const char* text, float x, float y, uint32_t rgb, int alpha);
void draw_text_centred(KitDraw* draw, const char* text, float cx, float cy);
// The scroll offsets that put each line of the history at the text area's bottom, newest first
// (stops[0] = 0), measured as a draw measures; returns how many there are (at most `cap`).
int overlay_scroll_stops(Overlay* app, float* stops, int cap);

// --- Interaction (overlay_input.cpp, overlay_sources.cpp, overlay_window.cpp) ---
int bar_hit_test(const Overlay* app, float x, float y);
void overlay_on_press(Overlay* app, const KitMouseEvent* ev);
void overlay_on_release(Overlay* app, const KitMouseEvent* ev);
void overlay_on_move(Overlay* app, const KitMouseEvent* ev);
// A step away from the user shows the next older line at the bottom, towards the user the next
// newer one; it stops at the oldest and at the newest line.
void overlay_on_wheel(Overlay* app, int steps);
// The view's pointer enter and leave events.
void overlay_on_enter();
void overlay_on_leave();
// Whether the polled pointer lies within the overlay window's known rectangle.
bool overlay_pointer_over(const OverlayPointer* p);
// Whether a polled pointer position lies outside the view for hover's sake: it does while it
// stays where it was polled after a leave event.
bool overlay_pointer_frozen_outside(const OverlayPointer* p);
// The overlay timer's callback (context: the Overlay): pointer polling, then the main tick with the
// measured dt.
void overlay_on_timer(void* app);
// The Ctrl+Alt+L hotkey's callback (context: the Overlay): toggle_passthrough.
void overlay_on_hotkey(void* app);
// Builds the context menu of the overlay.
KitMenu* overlay_menu_create(Overlay* app);
void toggle_passthrough(Overlay* app);
void toggle_translation(Overlay* app);
// The next font-size preset up from the size in use (one chosen in the font dialog included),
// after the largest the smallest.
int overlay_next_font_preset(int orig_size);
void next_font_preset(Overlay* app);
// Asks the audio selection for the sources the settings `src_mode` and `src_app` name (it may
// choose the application, written into `src_app`), then a redraw. The application calls it when
// it applies the settings and at start.
void select_sources(Overlay* app);

// A dialog is dragged by its top strip of this height, except its last kDialogStripRight px on the
// right, where the dialogs keep their top buttons.
constexpr int kDialogStripH = 44;
constexpr int kDialogStripRight = 180;

// Lets the user drag the borderless dialogs by their top strip.
void dialog_drag(KitWindow* const* windows, int count);
// Reads the pointer, the left button and the overlay window's rectangle through the kit.
void overlay_read_pointer(OverlayPointer* p);
// Where a window rectangle goes at start: wholly inside the one of the `count` monitor work areas
// that holds most of it (`primary` when none does), shrunk to that area when larger (never below
// the minimum size).
KitRect overlay_fit_rect(const KitRect* saved, const KitRect* areas, int count, const KitRect* primary);
// Edge of a client point in a window of w x h (6-px bands), kEdgeNone inside.
int overlay_edge_at(int x, int y, int w, int h);
// The rectangle after dragging `edge` by (dx, dy) from `start`, held at the minimum size.
KitRect overlay_resize_rect(const KitRect* start, int edge, int dx, int dy);
// True when a client point lies in the bar zone, where a press never moves the window.
bool overlay_in_bar_zone(int x, int y, int w);

// One entry of the audio source list the menu and the source button offer.
struct SourceChoice {
    int mode;        // the src_mode it selects
    char app[64];    // the application, for mode 2
    char label[96];  // what the list shows
    int current;     // the source now chosen
};
// The list for the settings `mode` and `chosen` application: system sound, with the microphone,
// then each application playing (`list`), and the chosen one while it is silent; at most `cap`.
int overlay_source_choices(int mode, const char* chosen, const SoundingApp* list, int count, SourceChoice* out,
                           int cap);
// Makes `choice` the source of the settings, has them applied (select_sources) and saves them.
void overlay_choose_source(Overlay* app, const SourceChoice* choice);
// Names the source in use; `standing_in` when system sound stands in for the chosen application.
void overlay_source_label(const Overlay* app, int standing_in, char* out, size_t cap);

// Font-size presets, smallest first.
struct FontPreset {
    float orig_size;
    float trans_size;
};
constexpr int kFontPresetCount = 3;
extern const FontPreset kFontPresets[kFontPresetCount];
