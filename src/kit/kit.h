// The GUI kit: program entry, windows, custom views, events, menus, fonts, 2D drawing, images,
// timers and the window-manager calls the overlay and the dialogs need.
// Implemented over GTK 3, cairo and Pango on X11, and over Win32 and GDI+ on Windows; no toolkit
// type appears here. UI thread only, unless a function says otherwise.
//
// Coordinates: views use float view pixels (x right, y down, origin top-left); windows, the
// pointer and the work area use integer screen pixels.
#pragma once
#include <cstddef>
#include <cstdint>

struct KitWindow;
struct KitView;
struct KitMenu;
struct KitFont;
struct KitImage;
struct KitDraw;
struct KitTimer;

// ---------------------------------------------------------------------------------------------
// Program entry, quit, heap, clock

using KitCreateFn = void* (*)();            // returns the application object (may be null)
using KitDestroyFn = void (*)(void** app);  // receives a reference to it after the loop ends

// Opens the display (X11 backend), calls `create`, runs the main loop until kit_quit, then calls
// `destroy`. SIGTERM and SIGINT quit the loop like kit_quit. Returns the process exit code
// (1 when no display could be opened). When the display goes away while the loop runs, `destroy`
// runs there and then and the process ends with status 0.
int kit_main(KitCreateFn create, KitDestroyFn destroy);
// Ends the main loop; `destroy` runs after it.
void kit_quit();
// Opens the display without running a loop (tests). True when windows can be made.
// Fonts, drawing and images work without it.
bool kit_init();
// Runs pending events of the main loop for about `ms` milliseconds (tests).
void kit_run_for_ms(int ms);

// Zeroed memory, tagged with a type name; kit_heap_free nulls the reference.
void* kit_heap_alloc(size_t size, const char* type);
void kit_heap_free(void** ptr, size_t size, const char* type);

// Monotonic microseconds.
uint64_t kit_clock_us();

// ---------------------------------------------------------------------------------------------
// Colours: 0xAARRGGBB, not premultiplied.

using KitColor = uint32_t;
inline constexpr KitColor kit_color(int r, int g, int b, int a) {
    return (uint32_t)(a & 255) << 24 | (uint32_t)(r & 255) << 16 | (uint32_t)(g & 255) << 8 | (uint32_t)(b & 255);
}
// A 0xRRGGBB value with an alpha.
inline constexpr KitColor kit_color_rgb(uint32_t rgb, int a) { return (uint32_t)(a & 255) << 24 | (rgb & 0xFFFFFFu); }

// ---------------------------------------------------------------------------------------------
// Events and custom views

enum KitButton { kKitButtonLeft = 1, kKitButtonRight = 2, kKitButtonMiddle = 3 };

struct KitMouseEvent {
    float x, y;    // view pixels
    int screen_x;  // pointer on the screen
    int screen_y;
    int button;        // KitButton of a press or release; 0 for a move
    int buttons_down;  // bit 0 left, bit 1 right, bit 2 middle (held during a move)
};

struct KitWheelEvent {
    float x, y;
    int steps;  // positive when turned away from the user
};

// Every handler may be null. `ctx` is the pointer given at view creation.
struct KitViewHandlers {
    void (*draw)(void* ctx, KitDraw* draw, float width, float height);
    void (*mouse_down)(void* ctx, const KitMouseEvent* ev);
    void (*mouse_up)(void* ctx, const KitMouseEvent* ev);
    void (*mouse_move)(void* ctx, const KitMouseEvent* ev);  // also while a button is held (drag)
    void (*enter)(void* ctx);
    void (*exit)(void* ctx);
    void (*wheel)(void* ctx, const KitWheelEvent* ev);
};

// A custom-drawn view. It needs no display until it is put into a window.
KitView* kit_view_create(float width, float height, const KitViewHandlers* handlers, void* ctx);
void kit_view_size(KitView* view, float width, float height);
void kit_view_get_size(const KitView* view, float* width, float* height);
// Requests a redraw (coalesced by the main loop); nothing happens for a view without a window.
void kit_view_redraw(KitView* view);
// The tooltip shown while the pointer rests on the view; null or "" shows none.
void kit_view_tooltip(KitView* view, const char* text);
// Destroys a view that was never put into a window (a window destroys its own view).
void kit_view_destroy(KitView** view);
// Runs the view's draw handler into a new offscreen ARGB image of width x height (no display
// needed). With `black_transparent` the opaque-black-to-transparent pass of layered windows runs.
KitImage* kit_view_render(KitView* view, int width, int height, int black_transparent);

// ---------------------------------------------------------------------------------------------
// Windows

struct KitRect {
    int x, y, width, height;
};

enum KitKey { kKitKeyL = 36 };
enum KitModifier { kKitModShift = 1, kKitModControl = 2, kKitModAlt = 4 };

enum KitCursor {
    kKitCursorDefault = 0,
    kKitCursorMove,
    kKitCursorNwseResize,
    kKitCursorNeswResize,
    kKitCursorEwResize,
    kKitCursorNsResize
};

using KitCallback = void (*)(void* ctx);

// A top-level window with a UTF-8 title, hidden until shown. Null without a display.
KitWindow* kit_window_create(const char* title);
// Puts `view` into the window; it fills the window's client area and follows its size.
// The window owns the view from now on.
void kit_window_set_view(KitWindow* window, KitView* view);
KitView* kit_window_view(const KitWindow* window);
void kit_window_title(KitWindow* window, const char* title);
void kit_window_show(KitWindow* window);
void kit_window_hide(KitWindow* window);
bool kit_window_visible(const KitWindow* window);
// Destroys the window and its view; nulls the reference.
void kit_window_destroy(KitWindow** window);
// Replaces closing: the handler runs when the user or the window manager asks to close.
void kit_window_on_close(KitWindow* window, KitCallback fn, void* ctx);
// The Escape key pressed while the window has the keyboard focus calls `fn`; such a window takes
// the focus whenever it is shown.
void kit_window_on_escape(KitWindow* window, KitCallback fn, void* ctx);
// Binds a key with modifiers to `fn`: a window accelerator plus a grab on the root window, so it
// also fires while other programs have the focus (the overlay never takes the focus).
void kit_window_hotkey(KitWindow* window, int key, int modifiers, KitCallback fn, void* ctx);

// Overlay dressing (before the first show): RGBA window where every opaque pure-black pixel
// becomes fully transparent, undecorated, keep-above, shown in the taskbar, never activated by
// clicks or on map. The input shape follows the non-transparent pixels.
void kit_window_overlay_style(KitWindow* window);
// Dialog dressing: utility window, undecorated, keep-above, not in the taskbar.
void kit_window_dialog_style(KitWindow* window);
// Window alpha 0..255 (the opacity of the whole window).
void kit_window_alpha(KitWindow* window, int alpha);
// 1: empty input shape, every click passes through; 0: the shape of the non-transparent pixels.
void kit_window_passthrough(KitWindow* window, int on);
// Raises the window to the top of the keep-above layer without activating it.
void kit_window_raise(KitWindow* window);
void kit_window_icon(KitWindow* window, const unsigned char* png, size_t size);
void kit_window_min_size(KitWindow* window, int width, int height);

// Rectangle on the screen (the program's windows are undecorated: outer and client agree), as
// the last configure event gave it, or as asked for before the window is mapped. True when known.
bool kit_window_rect(const KitWindow* window, KitRect* out);
// Size of the client area. True when known.
bool kit_window_client_size(const KitWindow* window, int* width, int* height);
void kit_window_move(KitWindow* window, int x, int y);
void kit_window_resize(KitWindow* window, int width, int height);
// Starts a window-manager move from the press event that is being handled (button 1 move).
void kit_window_begin_move(KitWindow* window, const KitMouseEvent* press);
void kit_window_cursor(KitWindow* window, KitCursor cursor);
// The program's own visible top-level window whose frame is topmost under the screen point, or
// null (no window, or another program's window lies on top there).
KitWindow* kit_window_at(int x, int y);
// The program's first window with exactly this title, or null.
KitWindow* kit_window_find(const char* title);

// ---------------------------------------------------------------------------------------------
// Pointer, screen

// Pointer position on the screen and left button state (works while a press goes to another
// program). True on success.
bool kit_pointer(int* x, int* y, int* left_down);
// The primary monitor (what a single-screen desktop calls the screen). True on success.
bool kit_screen_rect(KitRect* out);
// Its size.
bool kit_screen_size(int* width, int* height);
// Work area (screen minus panels) of the primary monitor. True on success.
bool kit_work_area(KitRect* out);
// Work areas of every monitor, at most `cap`; returns how many there are.
int kit_monitor_areas(KitRect* out, int cap);

// ---------------------------------------------------------------------------------------------
// Timers

// Calls `fn` every `period_ms` on the UI thread.
KitTimer* kit_timer_start(unsigned period_ms, KitCallback fn, void* ctx);
// Re-arms the timer when the period differs from the current one.
void kit_timer_period(KitTimer* timer, unsigned period_ms);
unsigned kit_timer_get_period(const KitTimer* timer);
void kit_timer_stop(KitTimer** timer);

// ---------------------------------------------------------------------------------------------
// Popup menus: items in insertion order.

KitMenu* kit_menu_create();
// `key` 0 shows no shortcut; otherwise key and modifiers are shown beside the label.
void kit_menu_item(KitMenu* menu, const char* text, int key, int modifiers, KitCallback fn, void* ctx);
// An item with a tick, shown when `checked`; `radio` draws it as one choice among several.
void kit_menu_check(KitMenu* menu, const char* text, int checked, int radio, int key, int modifiers, KitCallback fn,
                    void* ctx);
// A submenu under a new item of `menu` (at most 4), filled like a menu; it goes with `menu`.
KitMenu* kit_menu_submenu(KitMenu* menu, const char* text);
// Removes every item and submenu, so that the menu can be filled anew before it pops up.
void kit_menu_clear(KitMenu* menu);
void kit_menu_separator(KitMenu* menu);
// Pops the menu up at the pointer: from the press being handled when there is one (attached to
// `window`), otherwise at the pointer position, opened when the button is released.
void kit_menu_popup(KitMenu* menu, KitWindow* window);
void kit_menu_destroy(KitMenu** menu);

// ---------------------------------------------------------------------------------------------
// Fonts (sizes in pixels)

enum KitFontStyle { kKitFontRegular = 0, kKitFontBold = 1 };

// A family the system lacks falls back to an installed one (with Chinese letters where there is
// one); the letters a family lacks come from another font.
KitFont* kit_font_create(const char* family, float size_px, int style);
// The kit's default font.
KitFont* kit_font_system(float size_px, int style);
// True when the system's fonts (fontconfig; GDI+ on Windows) have the family.
bool kit_font_installed(const char* family);
float kit_font_size(const KitFont* font);
// Size of the text block: wrapped within `width`, or one line when width is -1.
void kit_font_extents(const KitFont* font, const char* text, float width, float* out_w, float* out_h);
// The bottom of each line of the text wrapped within `width`, from the block's top, at most `cap`
// of them; returns the number of lines (0 for an empty text).
int kit_font_line_bottoms(const KitFont* font, const char* text, float width, float* bottoms, int cap);
void kit_font_destroy(KitFont** font);

// ---------------------------------------------------------------------------------------------
// Choosers: modal to `parent` (may be null), they run a nested main loop until the user answers.
// Without a display they answer false at once, as a cancel does.

// The system font chooser, opened on `family` at `size_px` (bold when `bold`). True when the user
// confirmed: the chosen family (cut at `family_cap` - 1 bytes) and its size in pixels.
bool kit_font_choose(KitWindow* parent, const char* family, float size_px, int bold, char* out_family,
                     size_t family_cap, float* out_size_px);
// The system colour chooser, opened on `rgb` (0xRRGGBB). True when confirmed, with the colour.
bool kit_color_choose(KitWindow* parent, uint32_t rgb, uint32_t* out_rgb);
// A kind of file offered by the save chooser: its name and its pattern ("SubRip 字幕", "*.srt").
struct KitFileType {
    const char* name;
    const char* pattern;
};
// The system save-file chooser, opened in `folder` (null: the chooser's own choice) with `name`
// filled in and `types` offered (the first one selected); it asks before an existing file is
// replaced. True when confirmed: the UTF-8 path (cut at `path_cap` - 1 bytes; false when it does
// not fit) and the index of the type selected then.
bool kit_save_choose(KitWindow* parent, const char* title, const char* folder, const char* name,
                     const KitFileType* types, int type_count, char* out_path, size_t path_cap, int* out_type);
// Answers the chooser that is open now as if the user confirmed (1) or cancelled (0) it; false
// when none is open. For automation and tests, which cannot rely on a window manager's focus.
bool kit_chooser_answer(int confirm);

// ---------------------------------------------------------------------------------------------
// Drawing (the same functions on screen and offscreen)

enum KitDrawOp { kKitStroke = 1, kKitFill = 2, kKitFillStroke = 3 };
enum KitAlign { kKitAlignLeft = 0, kKitAlignCenter = 1 };
// How a text with a block width is cut: wrapped into lines, or kept to one line that ends in an
// ellipsis when it is wider than the block.
enum KitTextFit { kKitWrap = 0, kKitEllipsis = 1 };

// Replaces every pixel with the colour (no blending).
void kit_draw_clear(KitDraw* d, KitColor color);
void kit_draw_fill_color(KitDraw* d, KitColor color);
// Linear gradient fill from (x0, y0) to (x1, y1); `stops` 0..1 (null: evenly spread).
void kit_draw_fill_linear(KitDraw* d, const KitColor* colors, const float* stops, int count, float x0, float y0,
                          float x1, float y1);
void kit_draw_line_color(KitDraw* d, KitColor color);
void kit_draw_line_width(KitDraw* d, float width);
void kit_draw_line_round_caps(KitDraw* d, int round);

void kit_draw_rect(KitDraw* d, KitDrawOp op, float x, float y, float w, float h);
void kit_draw_rrect(KitDraw* d, KitDrawOp op, float x, float y, float w, float h, float radius);
void kit_draw_circle(KitDraw* d, KitDrawOp op, float cx, float cy, float radius);
// Closed polygon of `count` points given as x, y pairs.
void kit_draw_polygon(KitDraw* d, KitDrawOp op, const float* xy, int count);
void kit_draw_line(KitDraw* d, float x0, float y0, float x1, float y1);
// Limits what is drawn to the rectangle until the matching kit_draw_unclip.
void kit_draw_clip(KitDraw* d, float x, float y, float w, float h);
void kit_draw_unclip(KitDraw* d);
// Moves the origin of what is drawn next by (dx, dy); kit_draw_unclip also ends a shift made
// after its kit_draw_clip.
void kit_draw_shift(KitDraw* d, float dx, float dy);

// Text state: font, colour, block width (-1 = one line) and anchoring (the block's left edge or
// its horizontal centre at x; always its top at y). Lines are centred within a centred block.
void kit_draw_font(KitDraw* d, const KitFont* font);
void kit_draw_text_color(KitDraw* d, KitColor color);
void kit_draw_text_width(KitDraw* d, float width);
void kit_draw_text_align(KitDraw* d, KitAlign align);
void kit_draw_text_fit(KitDraw* d, KitTextFit fit);
void kit_draw_text(KitDraw* d, const char* text, float x, float y);
// Size of the text with the current font and block width.
void kit_draw_text_extents(KitDraw* d, const char* text, float* out_w, float* out_h);
// One line of text centred in the rectangle.
void kit_draw_text_in_rect(KitDraw* d, const char* text, float x, float y, float w, float h);
void kit_draw_image(KitDraw* d, const KitImage* image, float x, float y);

// ---------------------------------------------------------------------------------------------
// Images: ARGB32, premultiplied alpha, native byte order (one uint32_t per pixel).

KitImage* kit_image_create(int width, int height);  // fully transparent
KitImage* kit_image_from_png(const unsigned char* data, size_t size);
int kit_image_width(const KitImage* image);
int kit_image_height(const KitImage* image);
// Pixels row by row; `stride_px` receives the row length in pixels.
const uint32_t* kit_image_pixels(const KitImage* image, int* stride_px);
// True when the file was written.
bool kit_image_save_png(const KitImage* image, const char* path);
void kit_image_destroy(KitImage** image);
// Draws into an image; end the drawing before reading its pixels.
KitDraw* kit_draw_begin(KitImage* image);
void kit_draw_end(KitDraw** draw);

// ---------------------------------------------------------------------------------------------
// Pixel passes of layered windows (exposed for tests)

// Every opaque pure-black pixel becomes fully transparent.
void kit_black_to_transparent(uint32_t* pixels, int width, int height, int stride_px);

struct KitRun {
    int y, x0, x1;  // x0 inclusive, x1 exclusive
};
// Horizontal runs of pixels with alpha >= 128, row by row: the input shape of a layered window.
// Returns the number of runs (may exceed `cap`; only `cap` are stored).
int kit_alpha_runs(const uint32_t* pixels, int width, int height, int stride_px, KitRun* out, int cap);
