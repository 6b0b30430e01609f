// The font, colour and save-file choosers as GTK runs them, answered from a kit timer as a user would.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"

#include "kit/kit.h"
#include "kit_x_server.h"

namespace {

// Answers the open chooser from the main loop that runs it.
struct Answer {
    int confirm;
    int answered;
};

// Every firing while one is open: GTK's save chooser checks a confirmed name asynchronously and
// drops an answer that comes while its folder is still loading, as it would a click then.
void answer_open_chooser(void* ctx) {
    Answer* a = static_cast<Answer*>(ctx);
    if (kit_chooser_answer(a->confirm)) a->answered = 1;
}

// Runs `choose` with a timer that answers the chooser `confirm`; the chooser's result.
template <typename F>
bool answered(int confirm, F choose) {
    Answer a{confirm, 0};
    KitTimer* timer = kit_timer_start(100, answer_open_chooser, &a);
    bool result = choose();
    kit_timer_stop(&timer);
    EXPECT_EQ(a.answered, 1);
    return result;
}

class KitChooser : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(g_kit_x->x->ready()) << g_kit_x->x->error();
        ASSERT_TRUE(wait_until([] { return kit_init(); }, 10));
    }
};

}  // namespace

TEST_F(KitChooser, NoneOpenNothingToAnswer) {
    EXPECT_FALSE(kit_chooser_answer(1));
    EXPECT_FALSE(kit_chooser_answer(0));
}

TEST_F(KitChooser, FontConfirmedGivesTheFamilyAndSizeCancelledWritesNothing) {
    for (int confirm : {0, 1}) {
        char family[64] = "untouched";
        float size = -1;
        bool ok = answered(
            confirm, [&] { return kit_font_choose(nullptr, "DejaVu Sans", 20, 0, family, sizeof family, &size); });
        EXPECT_EQ(ok, confirm == 1);
        EXPECT_STREQ(family, confirm ? "DejaVu Sans" : "untouched");
        EXPECT_FLOAT_EQ(size, confirm ? 20 : -1);
    }
}

TEST_F(KitChooser, ColourConfirmedGivesTheColourCancelledWritesNothing) {
    for (int confirm : {0, 1}) {
        uint32_t rgb = 0xDEAD01;
        bool ok = answered(confirm, [&] { return kit_color_choose(nullptr, 0x3366CC, &rgb); });
        EXPECT_EQ(ok, confirm == 1);
        EXPECT_EQ(rgb, confirm ? 0x3366CCu : 0xDEAD01u);
    }
}

TEST_F(KitChooser, FolderConfirmedGivesTheFolderShownCancelledWritesNothing) {
    TempDir dir;
    for (int confirm : {0, 1}) {
        char path[1024] = "untouched";
        bool ok = answered(
            confirm, [&] { return kit_folder_choose(nullptr, "转写文件夹", dir.path().c_str(), path, sizeof path); });
        EXPECT_EQ(ok, confirm == 1);
        EXPECT_STREQ(path, confirm ? dir.path().c_str() : "untouched");
    }
    // A path that does not fit the caller's buffer is no answer.
    char small[4] = "abc";
    EXPECT_FALSE(answered(1, [&] { return kit_folder_choose(nullptr, "转写文件夹", dir.path().c_str(), small, 4); }));
    EXPECT_STREQ(small, "abc");
}

TEST_F(KitChooser, SaveConfirmedGivesThePresetFolderAndNameCancelledWritesNothing) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tq-save-" + std::to_string(plat_pid()));
    std::filesystem::create_directories(folder);
    const KitFileType types[] = {{"SubRip 字幕", "*.srt"}, {"WebVTT 字幕", "*.vtt"}};
    for (int confirm : {0, 1}) {
        char path[1024] = "untouched";
        int type = -1;
        bool ok = answered(confirm, [&] {
            return kit_save_choose(nullptr, "导出字幕", folder.c_str(), "会话字幕.srt", types, 2, path, sizeof path,
                                   &type);
        });
        EXPECT_EQ(ok, confirm == 1);
        EXPECT_EQ(std::string(path), confirm ? (folder / "会话字幕.srt").string() : "untouched");
        EXPECT_EQ(type, confirm ? 0 : -1);
    }
    // A path that does not fit the caller's buffer is no answer.
    char small[8] = "";
    EXPECT_FALSE(answered(1, [&] {
        return kit_save_choose(nullptr, "导出字幕", folder.c_str(), "会话字幕.srt", types, 2, small, sizeof small,
                               nullptr);
    }));
    std::filesystem::remove_all(folder);
}
