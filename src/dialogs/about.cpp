/*
 * Builds, draws and runs the about window. about_create makes the dialog once, and its address is
 * the context handed to the view and window handlers, so it must stay put until about_destroy.
 * Drawing and pointer handling share the same layout constants: spot_at turns a position into a
 * spot, about_on_move stores it as the hover state that about_on_draw highlights, and
 * about_on_press acts on it. Closing only hides the window, and about_open reloads the settings
 * before showing it again.
 */
#include "dialogs/about.h"

#include <cstdio>

#include "base/app_log.h"
#include "base/res.h"
#include "base/ui_text.h"
#include "build_settings.h"
#include "dialogs/dialog_ui.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"

namespace {

constexpr int kWidth = 480, kHeight = 376;
constexpr int kOriginX = 280, kOriginY = 180;
constexpr int kPlaceMargin = 8;  // never closer than this to the work area's top-left corner
constexpr const char* kContact = "contact@tarnquil.example";
constexpr const char* kFooter = "© 2026 Tarnquil";

// The close button; presses and hover test it with its edges included.
constexpr float kCloseX = 366, kCloseY = 322, kCloseW = 88, kCloseH = 30;
// The "打开" buttons of the transcript and log rows, right of their folders.
constexpr float kOpenX = 400, kOpenW = 54, kOpenH = 22, kOpenLift = 4;

constexpr float kLogoX = 26, kLogoY = 28, kLogoSize = 46;
constexpr float kLabelX = 28, kLabelW = 86, kValueX = 114, kValueW = 340;
constexpr float kRowSize = 12.5f;

enum AboutRow {
    kRowVersion,
    kRowServer,
    kRowModels,
    kRowRuntime,
    kRowContact,
    kRowFamilies,
    kRowTranscripts,
    kRowLog,
    kRowCount
};
struct RowLook {
    float y;
    UiText label;
};
// Indexed by AboutRow, so the entries must stand in the enum's order. An entry left out would
// still compile and leave zeros at the end of the table.
constexpr RowLook kRows[kRowCount] = {{104, kUiAboutVersion},     {130, kUiAboutServer},  {156, kUiAboutModels},
                                      {182, kUiAboutRuntime},     {208, kUiAboutContact}, {234, kUiAboutFamilies},
                                      {260, kUiAboutTranscripts}, {286, kUiAboutLog}};

// What the pointer is over: the hover values of tq_about_t.
enum AboutSpot { kSpotNone = 0, kSpotClose = 1, kSpotTranscripts = 2, kSpotLog = 3 };

// Both edges count as inside, so boxes that touch would share a border; the boxes tested in
// spot_at lie apart.
bool in_box(float x, float y, float bx, float by, float bw, float bh) {
    return x >= bx && x <= bx + bw && y >= by && y <= by + bh;
}

// The button boxes come from the row positions, as in about_on_draw, so moving a row moves its
// button and its hit area together. The transcript button spans y 256 to 278 (260 - 4, then 22
// more) and the log button 282 to 304.
int spot_at(float x, float y) {
    if (in_box(x, y, kCloseX, kCloseY, kCloseW, kCloseH)) return kSpotClose;
    if (in_box(x, y, kOpenX, kRows[kRowTranscripts].y - kOpenLift, kOpenW, kOpenH)) return kSpotTranscripts;
    if (in_box(x, y, kOpenX, kRows[kRowLog].y - kOpenLift, kOpenW, kOpenH)) return kSpotLog;
    return kSpotNone;
}

// The folder an "打开" button shows; false when it is not known.
bool spot_folder(int spot, char* out, size_t cap) {
    if (spot == kSpotTranscripts) return transcript_folder(out, cap);
    if (spot == kSpotLog) return app_log_folder(out, (unsigned)cap);
    return false;
}

tq_about_t* of(void* ctx) { return static_cast<tq_about_t*>(ctx); }

// The window and its contents stay alive, so about_open can show them again; only about_destroy
// releases them.
void hide(tq_about_t* dlg) {
    dlg->visible = 0;
    kit_window_hide(dlg->window);
}

// The folder of `which` (the program's, or plat_home_dir's kind), or "." when it cannot be found.
void folder_of(int which, char* out, size_t cap) {
    int found = which < 0 ? plat_program_dir(out, cap) : plat_home_dir(which, out, cap);
    if (found != kPlatOk) snprintf(out, cap, ".");
}

// Writes the text of one row into out. It runs for each row at every draw, so the values follow
// the settings copy and the current language without being stored anywhere. The families row has
// no case of its own and is served by the default branch.
void row_value(const tq_about_t* dlg, int row, char* out, size_t cap) {
    char folder[512];
    switch (row) {
    case kRowVersion: snprintf(out, cap, "%s · %s", TQ_VERSION, plat_arch()); break;
    case kRowServer:
        snprintf(out, cap, "%s", dlg->config.update_url[0] ? dlg->config.update_url : ui_text(kUiAboutNoServer));
        break;
    case kRowModels:
        folder_of(kPlatHomeData, folder, sizeof folder);
        snprintf(out, cap, "%s%cmodels", folder, kPlatSep);
        break;
    case kRowRuntime:
        folder_of(-1, folder, sizeof folder);
        snprintf(out, cap, "%s%c%s", folder, kPlatSep, kPlatRuntimeDir);
        break;
    case kRowContact: snprintf(out, cap, "%s", kContact); break;
    case kRowTranscripts:
    case kRowLog:
        // When the folder is not known the row shows a placeholder text; a press on its button
        // then does nothing, since about_on_press asks the same function.
        if (!spot_folder(row == kRowLog ? kSpotLog : kSpotTranscripts, out, cap))
            snprintf(out, cap, "%s", ui_text(kUiUnknown));
        break;
    default: snprintf(out, cap, "Zipformer · Opus-MT · CT-Transformer"); break;
    }
}

// A missing logo is not an error: the accent square takes the same place and size, so the title
// beside it need not move.
void draw_logo(const tq_about_t* dlg, KitDraw* d, const DialogPalette& p) {
    if (dlg->logo) {
        kit_draw_image(d, dlg->logo, kLogoX, kLogoY);
        return;
    }
    kit_draw_fill_color(d, kit_color_rgb(p.accent, 255));
    kit_draw_rrect(d, kKitFill, kLogoX, kLogoY, kLogoSize, kLogoSize, 10);
    dialog_label_centred(d, "TQ", kLogoX, kLogoY, kLogoSize, kLogoSize, dialog_font(17, 1),
                         kit_color_rgb(p.accent_text, kDialogTextAlpha));
}

// A button of the card, in the accent colour while the pointer is over it.
void draw_button(KitDraw* d, const DialogPalette& p, bool hovered, const char* label, float x, float y, float w,
                 float h, float size) {
    kit_draw_fill_color(d, kit_color_rgb(hovered ? p.accent : p.card, 255));
    kit_draw_line_color(d, kit_color_rgb(p.line, 255));
    kit_draw_line_width(d, 1);
    kit_draw_rrect(d, kKitFillStroke, x, y, w, h, 6);
    dialog_label_centred(d, label, x, y, w, h, dialog_font(size, 0),
                         kit_color_rgb(hovered ? p.accent_text : p.text, kDialogTextAlpha));
}

}  // namespace

// Paints back to front: background, card, logo and title, rows, footer and close button. Only the
// background uses the size passed in; the card and its contents are laid out for the fixed kWidth
// x kHeight.
void about_on_draw(void* ctx, KitDraw* d, float width, float height) {
    const tq_about_t* dlg = of(ctx);
    DialogPalette p = dialog_palette(dlg->config.theme);
    KitColor text = kit_color_rgb(p.text, kDialogTextAlpha), muted = kit_color_rgb(p.muted, kDialogTextAlpha);
    kit_draw_fill_color(d, kit_color_rgb(p.background, 255));
    kit_draw_rect(d, kKitFill, 0, 0, width, height);
    kit_draw_fill_color(d, kit_color_rgb(p.panel, 255));
    kit_draw_line_color(d, kit_color_rgb(p.line, 255));
    kit_draw_line_width(d, 1);
    // The half-unit inset centres the one-unit outline within the outermost row of units; at 0
    // half of it would fall outside the view.
    kit_draw_rrect(d, kKitFillStroke, 0.5f, 0.5f, kWidth - 1, kHeight - 1, 12);
    draw_logo(dlg, d, p);
    dialog_text(d, "Tarnquil", 88, 30, dialog_font(20, 1), text, 240);
    dialog_text(d, ui_text(kUiAboutTagline), 88, 60, dialog_font(12, 0), muted, 360);
    kit_draw_line_color(d, kit_color_rgb(p.line, 255));
    kit_draw_line(d, 26, 92.5f, 454, 92.5f);
    char value[1024];
    for (int row = 0; row < kRowCount; ++row) {
        bool openable = row == kRowTranscripts || row == kRowLog;
        row_value(dlg, row, value, sizeof value);
        dialog_text(d, ui_text(kRows[row].label), kLabelX, kRows[row].y, dialog_font(kRowSize, 0), muted, kLabelW);
        // Rows with a button stop 8 short of it: 400 - 114 - 8 = 278 instead of 340, so a long
        // path is cut with an ellipsis and does not run under the button.
        dialog_text(d, value, kValueX, kRows[row].y, dialog_font(kRowSize, 0), text,
                    openable ? kOpenX - kValueX - 8 : kValueW);
        if (openable)
            draw_button(d, p, dlg->hover == (row == kRowLog ? kSpotLog : kSpotTranscripts), ui_text(kUiAboutOpen),
                        kOpenX, kRows[row].y - kOpenLift, kOpenW, kOpenH, 12);
    }
    dialog_text(d, kFooter, 28, 338, dialog_font(11, 0), muted, 260);
    draw_button(d, p, dlg->hover == kSpotClose, ui_text(kUiClose), kCloseX, kCloseY, kCloseW, kCloseH, 13);
}

void about_on_press(void* ctx, const KitMouseEvent* ev) {
    if (ev->button != kKitButtonLeft) return;
    int spot = spot_at(ev->x, ev->y);
    if (spot == kSpotClose) return hide(of(ctx));
    char folder[1024];
    // Presses outside the buttons end here too, because kSpotNone has no folder.
    if (!spot_folder(spot, folder, sizeof folder)) return;
    // The transcript folder appears with the first line; the user asks to see it before that.
    plat_mkdirs(folder, plat_installed() ? 1 : 0);
    // A failure is only logged; the window stays open and shows no message.
    if (plat_open_folder(folder) != kPlatOk) app_log("[ui] 打不开文件夹 %s", folder);
}

void about_on_move(void* ctx, const KitMouseEvent* ev) {
    tq_about_t* dlg = of(ctx);
    int hover = spot_at(ev->x, ev->y);
    // Redraws only when the spot changes, not on every pointer event. The initial -1 matches no
    // spot, so the first move always redraws.
    if (hover == dlg->hover) return;
    dlg->hover = hover;
    kit_view_redraw(dlg->view);
}

void about_on_close(void* ctx) { hide(of(ctx)); }

// Returns null only when the allocation fails, and about_open, about_visible, about_window and
// about_destroy accept that null. A window that cannot be made still leaves a usable dialog with
// its view alone.
tq_about_t* about_create() {
    auto* dlg = static_cast<tq_about_t*>(kit_heap_alloc(sizeof(tq_about_t), "tq_about_t"));
    if (!dlg) return nullptr;
    dlg->hover = -1;
    const unsigned char* png = nullptr;
    size_t size = 0;
    if (res_find("logo.png", &png, &size) && size > 0) dlg->logo = kit_image_from_png(png, size);
    config_defaults(&dlg->config);
    config_load(&dlg->config);
    // Static, so the handler table outlives this call. The order of its entries decides which
    // event reaches which function.
    static const KitViewHandlers handlers = {about_on_draw, about_on_press, nullptr, about_on_move,
                                             nullptr,       nullptr,        nullptr};
    dlg->view = kit_view_create(kWidth, kHeight, &handlers, dlg);
    dlg->window = dialog_window_create(ui_text(kUiAboutTitle), dlg->view, kWidth, kHeight, kOriginX, kOriginY,
                                       about_on_close, dlg);
    // The search is by title, so it must use the same text the window was just created with.
    dlg->native = kit_window_find(ui_text(kUiAboutTitle));
    return dlg;
}

void about_open(tq_about_t* dlg) {
    if (!dlg || !dlg->window) return;
    // The server shown is the one in the settings file now, not when the window was made.
    config_defaults(&dlg->config);
    config_load(&dlg->config);
    int x = 0, y = 0;
    // In a 1920 x 1080 work area at 0,0 this gives x = (1920 - 480) / 2 = 720 and y = (1080 - 376)
    // / 2 = 352. When the work area is unknown the window stays at its creation position, and
    // placed is set all the same, so later openings do not try again.
    if (!dlg->placed && dialog_centre(kWidth, kHeight, kPlaceMargin, &x, &y)) kit_window_move(dlg->window, x, y);
    dlg->placed = 1;
    kit_view_redraw(dlg->view);
    dlg->visible = 1;
    kit_window_show(dlg->window);
}

bool about_visible(const tq_about_t* dlg) { return dlg && dlg->visible; }

KitWindow* about_window(const tq_about_t* dlg) { return dlg ? dlg->window : nullptr; }

// Does nothing for a null reference or one already released. The view goes before the logo that it
// draws, and the dialog itself last, since both handles are stored in it.
void about_destroy(tq_about_t** dlg) {
    if (!dlg || !*dlg) return;
    tq_about_t* a = *dlg;
    if (a->window)
        kit_window_destroy(&a->window);  // with its view
    else
        kit_view_destroy(&a->view);
    kit_image_destroy(&a->logo);
    kit_heap_free(reinterpret_cast<void**>(dlg), sizeof(tq_about_t), "tq_about_t");
}
