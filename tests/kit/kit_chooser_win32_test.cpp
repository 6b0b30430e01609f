// The save-file chooser as Win32 runs it, answered from a kit timer as a user would.
#include <windows.h>

#include <cstring>

#include "kit/kit.h"
#include "kit_answer.h"
#include "kit_session.h"

namespace {

const KitFileType kTypes[] = {{"SubRip 字幕", "*.srt"}, {"WebVTT 字幕", "*.vtt"}};

}  // namespace

TEST(KitSaveChooser, ConfirmedGivesThePathInTheFolderCancelledWritesNothing) {
    KIT_SESSION_OR_RETURN();
    TempDir dir;
    for (int confirm : {0, 1}) {
        char path[1024] = "untouched";
        int type = -1;
        bool ok = kit_answered(confirm, [&] {
            return kit_save_choose(nullptr, "导出字幕", dir.path().c_str(), "字幕 1.srt", kTypes, 2, path, sizeof path,
                                   &type);
        });
        EXPECT_EQ(ok, confirm == 1);
        if (confirm) {
            // The folder as the system writes it, then the name as it was filled in.
            std::string got = path, want_name = "\\字幕 1.srt";
            ASSERT_GE(got.size(), want_name.size()) << got;
            EXPECT_EQ(got.substr(got.size() - want_name.size()), want_name);
            EXPECT_EQ(type, 0);
        } else {
            EXPECT_STREQ(path, "untouched");
            EXPECT_EQ(type, -1);
        }
    }
}

TEST(KitSaveChooser, PathThatDoesNotFitIsRefused) {
    KIT_SESSION_OR_RETURN();
    TempDir dir;
    char path[8];
    int type = -1;
    EXPECT_FALSE(kit_answered(1, [&] {
        return kit_save_choose(nullptr, nullptr, dir.path().c_str(), "long-enough.srt", kTypes, 2, path, sizeof path,
                               &type);
    }));
}
