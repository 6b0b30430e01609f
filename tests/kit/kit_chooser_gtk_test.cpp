// The GTK save chooser: the preset folder and name, its type list (choosing another type changes the
// extension of the name) and its question before a file is replaced.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kit/kit.h"
#include "kit_answer.h"
#include "kit_session.h"
#include "platform/platform.h"

namespace {
// Picks the open save chooser's second file type, as a user would in its type list, then confirms;
// at every firing while it is open (an answer while its folder still loads goes unheard).
void pick_second_type(void* ctx) {
    int* answered = static_cast<int*>(ctx);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        if (!GTK_IS_FILE_CHOOSER(w->data)) continue;
        GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(w->data));
        if (g_slist_length(filters) == 2)
            gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(w->data), GTK_FILE_FILTER(g_slist_nth_data(filters, 1)));
        g_slist_free(filters);
    }
    g_list_free(windows);
    if (kit_chooser_answer(1)) *answered = 1;
}
}  // namespace

TEST(KitChooserGtk, SaveTypeChosenChangesTheNamesExtension) {
    KIT_SESSION_OR_RETURN();
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tq-save-type-" + std::to_string(plat_pid()));
    std::filesystem::create_directories(folder);
    const KitFileType types[] = {{"SubRip 字幕", "*.srt"}, {"WebVTT 字幕", "*.vtt"}};
    char path[1024] = "";
    int type = -1, answered = 0;
    KitTimer* timer = kit_timer_start(100, pick_second_type, &answered);
    bool ok = kit_save_choose(nullptr, "导出字幕", folder.c_str(), "会话.srt", types, 2, path, sizeof path, &type);
    kit_timer_stop(&timer);
    EXPECT_EQ(answered, 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(path), (folder / "会话.vtt").string());
    EXPECT_EQ(type, 1);
    std::filesystem::remove_all(folder);
}

namespace {
struct Replace {
    int asked;     // the chooser asked before replacing the file
    int answered;  // the chooser was confirmed
};

// Confirms the save chooser; when it asks whether to replace the file, says yes as a user would.
void confirm_and_replace(void* ctx) {
    auto* r = static_cast<Replace*>(ctx);
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            r->asked = 1;
            gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_ACCEPT);
        }
    g_list_free(windows);
    if (!r->asked && kit_chooser_answer(1)) r->answered = 1;
}
}  // namespace

TEST(KitChooserGtk, SaveAsksBeforeAnExistingFileIsReplaced) {
    KIT_SESSION_OR_RETURN();
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tq-save-replace-" + std::to_string(plat_pid()));
    std::filesystem::create_directories(folder);
    FILE* f = fopen((folder / "会话.srt").string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
    const KitFileType types[] = {{"SubRip 字幕", "*.srt"}};
    char path[1024] = "";
    Replace r{0, 0};
    KitTimer* timer = kit_timer_start(100, confirm_and_replace, &r);
    bool ok = kit_save_choose(nullptr, "导出字幕", folder.c_str(), "会话.srt", types, 1, path, sizeof path, nullptr);
    kit_timer_stop(&timer);
    EXPECT_EQ(r.answered, 1);
    EXPECT_EQ(r.asked, 1) << "replaced without asking";
    EXPECT_TRUE(ok);
    EXPECT_EQ(std::string(path), (folder / "会话.srt").string());
    std::filesystem::remove_all(folder);
}

TEST(KitChooserGtk, SaveConfirmedGivesThePresetFolderAndNameCancelledWritesNothing) {
    KIT_SESSION_OR_RETURN();
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tq-save-" + std::to_string(plat_pid()));
    std::filesystem::create_directories(folder);
    const KitFileType types[] = {{"SubRip 字幕", "*.srt"}, {"WebVTT 字幕", "*.vtt"}};
    for (int confirm : {0, 1}) {
        char path[1024] = "untouched";
        int type = -1;
        bool ok = kit_answered(confirm, [&] {
            return kit_save_choose(nullptr, "导出字幕", folder.c_str(), "会话字幕.srt", types, 2, path, sizeof path,
                                   &type);
        });
        EXPECT_EQ(ok, confirm == 1);
        EXPECT_EQ(std::string(path), confirm ? (folder / "会话字幕.srt").string() : "untouched");
        EXPECT_EQ(type, confirm ? 0 : -1);
    }
    // A path that does not fit the caller's buffer is no answer.
    char small[8] = "";
    EXPECT_FALSE(kit_answered(1, [&] {
        return kit_save_choose(nullptr, "导出字幕", folder.c_str(), "会话字幕.srt", types, 2, small, sizeof small,
                               nullptr);
    }));
    std::filesystem::remove_all(folder);
}
