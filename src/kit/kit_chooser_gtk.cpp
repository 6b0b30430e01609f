// The font, colour, folder and save-file choosers over GTK's own dialogs, run modally with gtk_dialog_run.
#include <cmath>
#include <cstring>

#include "kit/kit_internal_gtk.h"

namespace {

// Pango sizes are in points; the program speaks pixels at the 96 dpi of its drawing.
constexpr double kPointsPerPixel = 72.0 / 96.0;

GtkWidget* g_open;  // the chooser being shown, for kit_chooser_answer

// Null when there is no parent; the dialogs are then created without one.
GtkWindow* parent_of(KitWindow* parent) { return parent ? GTK_WINDOW(parent->widget) : nullptr; }

// Runs the dialog modally; true when the user confirmed.
bool run_modal(GtkWidget* dialog, KitWindow* parent) {
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // A keep-above parent would hide its own chooser.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent_of(parent));
    // Saved so that a chooser opened from inside another's loop gives the place back when it ends;
    // kit_chooser_answer therefore reaches the innermost one.
    GtkWidget* outer = g_open;
    g_open = dialog;
    // Runs a nested main loop, so timers and other events of the program keep firing before this
    // returns. The dialog still exists afterwards: the caller reads the choice from it and then
    // destroys it.
    int response = gtk_dialog_run(GTK_DIALOG(dialog));
    g_open = outer;
    // Cancel, Escape and closing the window all give other responses and count as not confirmed.
    return response == GTK_RESPONSE_OK;
}

// The save chooser's types: a pattern "*.ext" per filter, so that choosing another type changes the
// extension of the name typed so far.
struct SaveTypes {
    // Same index as `types`. The chooser owns the filters; the pointers are kept here to recognise
    // the selected one.
    GtkFileFilter* filters[8];
    // The caller's array, not copied; on_filter_changed reads it while the dialog runs.
    const KitFileType* types;
    // Entries in use, 0 to 8, the capacity of `filters`.
    int count;
};

// Points into the pattern just past the star, so "*.srt" gives ".srt" with its dot. Null for a
// null pattern or one that does not start with "*.".
const char* extension_of(const KitFileType& type) {
    return type.pattern && type.pattern[0] == '*' && type.pattern[1] == '.' ? type.pattern + 1 : nullptr;
}

// Runs when the selected type changes. It looks up the new type's extension, then swaps it for a
// known extension at the end of the typed name; a name that ends in none of the offered extensions
// stays as it is.
void on_filter_changed(GObject* object, GParamSpec*, gpointer data) {
    const SaveTypes* t = static_cast<const SaveTypes*>(data);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(object);
    GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
    const char* want = nullptr;
    for (int i = 0; i < t->count; ++i)
        if (t->filters[i] == chosen) want = extension_of(t->types[i]);
    // A fresh copy, which is cut in place below and freed at the end.
    char* name = gtk_file_chooser_get_current_name(chooser);
    if (want && name) {
        size_t n = strlen(name);
        for (int i = 0; i < t->count; ++i) {
            const char* ext = extension_of(t->types[i]);
            size_t k = ext ? strlen(ext) : 0;
            // The comparison ignores case, and a name that is nothing but an extension is skipped,
            // so its stem is never empty. With "film.srt" n is 8 and k is 4: the cut at index 4
            // leaves "film", and choosing "*.txt" makes it "film.txt".
            if (!ext || n <= k || g_ascii_strcasecmp(name + n - k, ext) != 0) continue;
            name[n - k] = 0;
            char* renamed = g_strconcat(name, want, nullptr);
            gtk_file_chooser_set_current_name(chooser, renamed);
            g_free(renamed);
            break;
        }
    }
    g_free(name);
}

}  // namespace

bool kit_font_choose(KitWindow* parent, const char* family, float size_px, int bold, char* out_family,
                     size_t family_cap, float* out_size_px) {
    if (!kit_display_ready() || !out_family || family_cap == 0) return false;
    GtkWidget* dialog = gtk_font_chooser_dialog_new(nullptr, parent_of(parent));
    PangoFontDescription* start = pango_font_description_new();
    pango_font_description_set_family(start, family && *family ? family : "Sans");
    // Pango counts in 1/PANGO_SCALE (1/1024) of a point: 16 px is 12 pt, stored as 12288.
    pango_font_description_set_size(start, (int)std::lround(size_px * kPointsPerPixel * PANGO_SCALE));
    pango_font_description_set_weight(start, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    gtk_font_chooser_set_font_desc(GTK_FONT_CHOOSER(dialog), start);
    pango_font_description_free(start);
    bool confirmed = run_modal(dialog, parent);
    PangoFontDescription* chosen = confirmed ? gtk_font_chooser_get_font_desc(GTK_FONT_CHOOSER(dialog)) : nullptr;
    // The string belongs to `chosen`, so it is copied out before the description is freed.
    const char* name = chosen ? pango_font_description_get_family(chosen) : nullptr;
    bool ok = name && *name;
    if (ok) {
        g_strlcpy(out_family, name, family_cap);
        double size = pango_font_description_get_size(chosen) / (double)PANGO_SCALE;
        // An absolute size is in pixels already; otherwise points are turned back, 12 pt to 16 px.
        if (!pango_font_description_get_size_is_absolute(chosen)) size /= kPointsPerPixel;
        if (out_size_px) *out_size_px = (float)size;
    }
    if (chosen) pango_font_description_free(chosen);
    gtk_widget_destroy(dialog);
    return ok;
}

bool kit_color_choose(KitWindow* parent, uint32_t rgb, uint32_t* out_rgb) {
    if (!kit_display_ready()) return false;
    GtkWidget* dialog = gtk_color_chooser_dialog_new(nullptr, parent_of(parent));
    // Without alpha the result is a plain 0xRRGGBB value with a zero top byte.
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    GdkRGBA start{((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &start);
    bool confirmed = run_modal(dialog, parent);
    if (confirmed && out_rgb) {
        GdkRGBA c;
        gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &c);
        // Clamps to 0..1 before scaling and rounds to the nearest step: 0.5 gives 128.
        auto channel = [](double v) { return (uint32_t)std::lround(v < 0 ? 0 : v > 1 ? 255 : v * 255); };
        *out_rgb = channel(c.red) << 16 | channel(c.green) << 8 | channel(c.blue);
    }
    gtk_widget_destroy(dialog);
    return confirmed;
}

// Returns true with the whole path in `out_path`; on cancel or a path that does not fit,
// `out_path` is left untouched.
bool kit_folder_choose(KitWindow* parent, const char* title, const char* folder, char* out_path, size_t path_cap) {
    if (!kit_display_ready() || !out_path || path_cap == 0) return false;
    // The confirming button must answer GTK_RESPONSE_OK, the response run_modal takes as a yes.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent_of(parent), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                    "取消", GTK_RESPONSE_CANCEL, "选择", GTK_RESPONSE_OK, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_create_folders(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (folder && *folder) gtk_file_chooser_set_current_folder(chooser, folder);
    bool ok = false;
    if (run_modal(dialog, parent)) {
        // Nothing picked in the list: the folder shown, which the chooser may not have settled on
        // yet right after it opened.
        char* chosen = gtk_file_chooser_get_filename(chooser);
        if (!chosen) chosen = gtk_file_chooser_get_current_folder(chooser);
        const char* path = chosen ? chosen : folder;
        // Strictly less leaves room for the terminator. A longer path is refused, since a cut one
        // would name another place.
        ok = path && *path && strlen(path) < path_cap;
        if (ok) g_strlcpy(out_path, path, path_cap);
        g_free(chosen);
    }
    gtk_widget_destroy(dialog);
    return ok;
}

bool kit_save_choose(KitWindow* parent, const char* title, const char* folder, const char* name,
                     const KitFileType* types, int type_count, char* out_path, size_t path_cap, int* out_type) {
    if (!kit_display_ready() || !out_path || path_cap == 0) return false;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title ? title : "", parent_of(parent), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                    "取消", GTK_RESPONSE_CANCEL, "保存", GTK_RESPONSE_OK, nullptr);
    // Lets Enter in the name field confirm the dialog.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Without a folder of the caller's: the user's documents, else home (not the working folder).
    const char* start = folder && *folder ? folder : g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    // The documents folder may be unset (null) or fail to open; both end at home.
    if (!start || !gtk_file_chooser_set_current_folder(chooser, start))
        gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    if (name && *name) gtk_file_chooser_set_current_name(chooser, name);
    // The count is clamped to the array: of 10 types the first 8 are offered, and a negative count
    // offers none.
    SaveTypes t{{}, types, type_count < 0 ? 0 : type_count > 8 ? 8 : type_count};
    GtkFileFilter** filters = t.filters;
    int n = t.count;
    for (int i = 0; i < n; ++i) {
        filters[i] = gtk_file_filter_new();
        gtk_file_filter_set_name(filters[i], types[i].name);
        gtk_file_filter_add_pattern(filters[i], types[i].pattern);
        gtk_file_chooser_add_filter(chooser, filters[i]);  // the chooser holds it from here
    }
    // Selected before the handler is connected, so this first choice does not rewrite the
    // suggested name.
    if (n > 0) gtk_file_chooser_set_filter(chooser, filters[0]);
    // The handler gets the address of a local, which holds because the dialog is destroyed before
    // this function returns.
    g_signal_connect(dialog, "notify::filter", G_CALLBACK(on_filter_changed), &t);
    bool ok = run_modal(dialog, parent);
    char* path = ok ? gtk_file_chooser_get_filename(chooser) : nullptr;
    ok = path && strlen(path) < path_cap;
    if (ok) {
        g_strlcpy(out_path, path, path_cap);
        GtkFileFilter* chosen = gtk_file_chooser_get_filter(chooser);
        // Stays 0 when no filter matches, as when no types were offered.
        int type = 0;
        for (int i = 0; i < n; ++i)
            if (filters[i] == chosen) type = i;
        if (out_type) *out_type = type;
    }
    g_free(path);
    gtk_widget_destroy(dialog);
    return ok;
}

bool kit_chooser_answer(int confirm) {
    if (!g_open) return false;
    // Emits the response that ends the loop in run_modal. The chooser's function returns to its
    // own caller later, once control is back in that loop, so true means the answer was sent.
    gtk_dialog_response(GTK_DIALOG(g_open), confirm ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    return true;
}
