// What the three dialogs (guide, settings, about) share: the palette of the chosen theme, their
// font, one-line texts, buttons, the rectangles a draw registers for hit tests, the action notice,
// and making, dressing and placing their borderless windows. UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kit/kit.h"

// The dialogs' interface font; an installed CJK sans stands in where it is missing.
constexpr const char* kDialogFamily = "Microsoft YaHei UI";
// Text colours are drawn at this opacity unless a dialog says otherwise.
constexpr int kDialogTextAlpha = 235;

// What a dialog calls in the application; `app` is passed to each (a null operation is skipped).
struct DialogHooks {
    void (*on_change)(void* app);  // settings changed and saved: apply them
    void (*on_start)(void* app);   // the user left the guide ready to listen: start recognition
    void (*on_quit)(void* app);    // quit the application (a restart to update is under way)
    void* app;
    // export subtitles of the hour `hour_key` ("2025-03-01-14"; null: the session) through a save
    // chooser; what to tell the user, null when the chooser was cancelled
    const char* (*on_export)(void* app, const char* hour_key);
};

struct DialogPalette {
    uint32_t background, panel, card, text, muted, accent, accent_text, line;  // 0xRRGGBB
    bool light;                                                                // the background is light
};
// The palette of `theme` (0 when outside 0..7).
DialogPalette dialog_palette(int theme);

// The dialog font at `size` px, regular or bold; fonts are kept for the whole process.
const KitFont* dialog_font(float size, int bold);
// Releases the kept fonts (at exit).
void dialog_fonts_release();

// One line of text at (x, y) (top-left), ended with an ellipsis beyond `width` (no limit when
// width <= 0).
void dialog_text(KitDraw* d, const char* text, float x, float y, const KitFont* font, KitColor color, float width);
// The same, its right edge at `right`.
void dialog_text_right(KitDraw* d, const char* text, float right, float y, const KitFont* font, KitColor color);
// A label centred in a rectangle: its height t (13 when the kit measures none) puts its top at
// y + (h - t) / 2 + 0.09 t; a label wider than w - 6 is cut to w.
void dialog_label_centred(KitDraw* d, const char* text, float x, float y, float w, float h, const KitFont* font,
                          KitColor color);

// A rectangle registered by the last draw, with the id of what it does.
struct DialogHit {
    int32_t id;
    float x, y, w, h;
};
// The hit rectangles of one dialog: storage in its record, `cap` entries.
struct DialogHits {
    DialogHit* items;
    int32_t* count;
    int cap;
};
void dialog_hits_clear(DialogHits hits);
// Registers nothing (for a button whose rectangle the caller registers itself).
constexpr DialogHits kDialogNoHits{nullptr, nullptr, 0};
// Registers a rectangle; one beyond the capacity is dropped.
void dialog_hit_add(DialogHits hits, int32_t id, float x, float y, float w, float h);
// Id of the first rectangle holding the point (edges included) that `accept` takes (null: any),
// else -1.
int dialog_hit_at(const DialogHit* items, int count, float x, float y, bool (*accept)(int id) = nullptr);

struct DialogButtonLook {
    float radius;
    float label_size;
    int selected;  // accent fill, accent-text label
    int bold;      // label in bold
    int hovered;   // card fill instead of panel fill (when not selected)
    int border;    // line border also when selected
};
// Draws a button and registers its rectangle under `id`.
void dialog_button(KitDraw* d, const DialogPalette& p, DialogHits hits, int32_t id, const char* label, float x, float y,
                   float w, float h, const DialogButtonLook& look);

// Stores an action notice (at most cap - 1 bytes, never a split character) and how long it lasts.
void dialog_notice(char* notice, size_t cap, int32_t* ticks, int32_t lasting, const char* text);

// A hidden, dressed dialog window around `view` (which it then owns): borderless, keep-above,
// out of the taskbar, with the program icon, `w` x `h` at (x, y); the close request and the
// Escape key call `on_close`. Null without a display (the view is left to the caller).
KitWindow* dialog_window_create(const char* title, KitView* view, int w, int h, int x, int y, KitCallback on_close,
                                void* ctx);
// The origin that centres a w x h window in the work area, never closer than `margin` px to its
// top-left corner. False when the work area is unknown.
bool dialog_centre(int w, int h, int margin, int* x, int* y);

// Byte sizes and transfer speeds as the dialogs write them.
void format_size(uint64_t bytes, char* out, size_t cap);
void format_speed(float bytes_per_s, uint64_t remaining, char* out, size_t cap);
