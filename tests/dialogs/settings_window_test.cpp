// The settings window under a private X server: where it opens and how it closes, and the subtitle
// font buttons with the real GTK font and colour choosers, answered from a kit timer as a user
// would: confirmed sizes are kept to their range, a cancelled font chooser changes nothing and a
// cancelled colour chooser keeps the colour. The window fits the 1280 x 800 screen with six model
// rows and scrolls to its last row; Escape closes it. The transcript folder row with the real GTK
// folder chooser.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "dialogs/settings_fixture.h"
#include "support/x_session.h"

namespace {

// Answers the open chooser with the next of `left` at every firing, while answers are left.
struct Answers {
    std::vector<int> left;
};
void answer(void* ctx) {
    auto* a = static_cast<Answers*>(ctx);
    if (!a->left.empty() && kit_chooser_answer(a->left.front())) a->left.erase(a->left.begin());
}

// GTK stays bound to the first display it opens: one X server serves the rest of the process,
// so that the tests after these still find their display.
XSession* x_session() {
    static ScopedEnv quiet("GSETTINGS_BACKEND", "memory");  // the choosers keep no settings
    static XSession x;                                      // stopped at exit
    return &x;
}

class SettingsWindowTest : public SettingsTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_session()->ready()) << x_session()->error();
        // The first connection to a freshly started server now and then fails on a loaded machine.
        ASSERT_TRUE(wait_until([] { return kit_init(); }, 10));
        SettingsTest::SetUp();
        ASSERT_NE(settings_window(dlg), nullptr);
    }
    // Presses a font button while the timer gives `answers` to the choosers it opens.
    void press_font(float y, std::vector<int> answers) {
        Answers a{std::move(answers)};
        KitTimer* timer = kit_timer_start(100, answer, &a);
        render();
        press(460, y);
        kit_timer_stop(&timer);
        EXPECT_TRUE(a.left.empty()) << "fewer choosers opened than expected";
    }
};

TEST_F(SettingsWindowTest, OpensCentredInTheWorkAreaAndCloses) {
    KitWindow* window = settings_window(dlg);
    settings_open(dlg);
    KitRect area{}, rect{};
    ASSERT_TRUE(kit_work_area(&area));
    // 794 px of content: on a low screen the window keeps 8 px above and below and scrolls.
    const int h = (int)settings_view_height_for(794, area.height);
    const KitRect want{area.x + (area.width - 560) / 2, area.y + (area.height - h) / 2, 560, h};
    EXPECT_TRUE(wait_until(
        [&] {
            kit_run_for_ms(50);
            return kit_window_visible(window) && kit_window_rect(window, &rect) && rect.x == want.x &&
                   rect.y == want.y && rect.width == want.width && rect.height == want.height;
        },
        5))
        << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
    EXPECT_TRUE(settings_visible(dlg));
    render();
    press(500, 30);  // "关闭"
    EXPECT_FALSE(settings_visible(dlg));
    EXPECT_TRUE(wait_until(
        [&] {
            kit_run_for_ms(50);
            return !kit_window_visible(window);
        },
        5));
}

constexpr float kOrigButton = 180, kTransButton = 220;

TEST_F(SettingsWindowTest, ConfirmedSizesStayInTheirRange) {
    ASSERT_TRUE(kit_font_installed("DejaVu Sans"));
    struct Case {
        float button;
        float size;  // what the chooser opens on and gives back
        float stored;
        const char* notice;
    } cases[] = {
        {kTransButton, 50, 40, "译文字体已更新"},
        {kTransButton, 12, 16, "译文字体已更新"},
        {kOrigButton, 10, 11, "原文字体已更新"},
        {kOrigButton, 24, 24, "原文字体已更新"},
    };
    int applied = 0;
    for (const Case& c : cases) {
        bool trans = c.button == kTransButton;
        strcpy(trans ? cfg.trans_family : cfg.family, "DejaVu Sans");
        (trans ? cfg.trans_size : cfg.orig_size) = c.size;
        press_font(c.button, {1, 1});  // the font, then the colour
        EXPECT_STREQ(trans ? cfg.trans_family : cfg.family, "DejaVu Sans");
        EXPECT_EQ(trans ? cfg.trans_size : cfg.orig_size, c.stored) << c.size;
        EXPECT_EQ(trans ? cfg.trans_color : cfg.orig_color, trans ? 0xFFFFFFu : 0xB9BEC6u);
        EXPECT_STREQ(dlg->notice, c.notice);
        EXPECT_EQ(changes, ++applied);
    }
}

TEST_F(SettingsWindowTest, CancelChangesNothing) {
    ASSERT_TRUE(kit_font_installed("Noto Sans CJK SC"));
    struct Case {
        float button;
        std::vector<int> answers;
        const char* family;
        const char* notice;
    } cases[] = {
        {kOrigButton, {0}, "SimSun", "未选择字体，设置未改变"},           // font chooser cancelled
        {kTransButton, {0}, "No Such Family", "未选择字体，设置未改变"},  // not a candidate
        {kTransButton, {1, 0}, "DejaVu Sans", "译文字体已更新"},          // colour cancelled: colour kept
    };
    for (const Case& c : cases) {
        bool trans = c.button == kTransButton;
        char* family = trans ? cfg.trans_family : cfg.family;
        strcpy(family, c.family);
        float size = trans ? cfg.trans_size : cfg.orig_size;
        uint32_t colour = trans ? cfg.trans_color : cfg.orig_color;
        int before = changes;
        press_font(c.button, c.answers);
        EXPECT_EQ(trans ? cfg.trans_size : cfg.orig_size, size) << c.family;
        EXPECT_EQ(trans ? cfg.trans_color : cfg.orig_color, colour) << c.family;
        EXPECT_STREQ(dlg->notice, c.notice) << c.family;
        if (c.answers.size() == 1) {
            EXPECT_STREQ(family, c.family) << "a cancel keeps the font";
            EXPECT_EQ(changes, before);
        }
    }
}

// Six model rows ask for 1010 px: on the 1280 x 800 screen the window stays inside the work area,
// the wheel brings the update, transcript and export rows into view and their buttons answer there.
TEST_F(SettingsWindowTest, TallContentFitsTheScreenAndScrolls) {
    for (int g = 0; g < 6; ++g)
        add_model("g" + std::to_string(g), "models/g" + std::to_string(g) + "/model.onnx", 2000);
    ASSERT_EQ(settings_height(), 1010);
    settings_open(dlg);
    KitRect area{}, rect{};
    ASSERT_TRUE(kit_work_area(&area));
    KitWindow* window = settings_window(dlg);
    EXPECT_TRUE(wait_until(
        [&] {
            kit_run_for_ms(50);
            return kit_window_visible(window) && kit_window_rect(window, &rect) && rect.height > 0;
        },
        5));
    EXPECT_GE(rect.y, area.y);
    EXPECT_LE(rect.y + rect.height, area.y + area.height) << rect.y << "+" << rect.height;
    EXPECT_EQ(dlg->view_h, area.height - 16);

    KitImage* img = kit_view_render(dlg->view, 560, (int)dlg->view_h, 0);
    kit_image_destroy(&img);
    auto hit_of = [&](int id) {
        for (int i = 0; i < dlg->hit_count; ++i)
            if (dlg->hits[i].id == id) return &dlg->hits[i];
        return (DialogHit*)nullptr;
    };
    auto update_hit = [&] { return hit_of(kSetUpdate); };
    EXPECT_EQ(update_hit(), nullptr) << "below the window before scrolling";
    KitWheelEvent wheel{100, 400, -20};
    settings_wheel(dlg, &wheel);
    EXPECT_EQ(dlg->scroll, dlg->height - dlg->view_h);
    img = kit_view_render(dlg->view, 560, (int)dlg->view_h, 0);
    kit_image_destroy(&img);
    const DialogHit* hit = update_hit();
    ASSERT_NE(hit, nullptr);
    EXPECT_LE(hit->y + hit->h, dlg->view_h);
    for (int id : {kSetExportHour, kSetExport}) {
        const DialogHit* row = hit_of(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_LE(row->y + row->h, dlg->view_h) << id;
    }
    for (int i = 0; i < dlg->hit_count; ++i) {
        if (dlg->hits[i].id != kSetClose) {
            EXPECT_GE(dlg->hits[i].y, kSettingsHeaderH) << dlg->hits[i].id;
        }
    }
    press(hit->x + 10, hit->y + 10);
    EXPECT_STREQ(dlg->notice, "正在检查更新");
    UpdateState* s = update_state();
    EXPECT_TRUE(wait_until([s] { return s->busy.load() == 0; }, 20));
    if (s->task.thread) plat_thread_join(&s->task.thread, -1);
}

TEST_F(SettingsWindowTest, EscapeCloses) {
    if (running_under_wine()) GTEST_SKIP() << "under Wine the window does not take the keyboard focus as it shows";
    KitWindow* window = settings_window(dlg);
    settings_open(dlg);
    KitRect rect{};
    ASSERT_TRUE(wait_until(
        [&] {
            kit_run_for_ms(50);
            return kit_window_visible(window) && kit_window_rect(window, &rect) && rect.width > 0;
        },
        5));
    kit_run_for_ms(300);
    desktop_run("xdotool key Escape");  // no click first: the window took the focus as it showed
    EXPECT_TRUE(wait_until(
        [&] {
            kit_run_for_ms(50);
            return !settings_visible(dlg) && !kit_window_visible(window);
        },
        5));
}

}  // namespace

namespace {
// Answers the folder chooser `confirm` once it is open, after running `meanwhile` (the user's
// doings while it shows).
struct FolderAnswer {
    int confirm;
    std::function<void()> meanwhile;
    int answered;
};
void answer_folder(void* ctx) {
    auto* a = static_cast<FolderAnswer*>(ctx);
    if (a->answered) return;
    if (a->meanwhile) a->meanwhile();
    a->meanwhile = nullptr;
    a->answered = kit_chooser_answer(a->confirm);
}
}  // namespace

// The transcript folder row: the chooser opens on the folder in use and a confirmed folder is
// kept and applied; a cancel, or a folder that cannot take a file by the time it is chosen,
// changes nothing and says so; "默认" goes back to the default folder.
TEST_F(SettingsWindowTest, TranscriptFolderIsChosenRefusedWhenUnwritableAndReset) {
    TempDir mine;
    const std::string folder = native_path(mine.file("字幕"));
    std::filesystem::create_directories(utf8_path(folder));
    strcpy(cfg.transcript_dir, folder.c_str());
    const float row = 628 + 68 + 15;  // no model rows
    auto choose = [&](int confirm, std::function<void()> meanwhile) {
        FolderAnswer a{confirm, std::move(meanwhile), 0};
        KitTimer* timer = kit_timer_start(100, answer_folder, &a);
        render();
        press(445, row);
        kit_timer_stop(&timer);
        EXPECT_EQ(a.answered, 1) << "no folder chooser opened";
    };
    int before = changes;
    choose(0, nullptr);
    EXPECT_STREQ(cfg.transcript_dir, folder.c_str());
    EXPECT_STREQ(dlg->notice, "未选择文件夹，转写文件夹未改变");
    EXPECT_EQ(changes, before);

    choose(1, nullptr);  // the folder shown is the one in use
    EXPECT_STREQ(cfg.transcript_dir, folder.c_str());
    EXPECT_STREQ(dlg->notice, "转写文件夹已更改，下一句起写入");
    EXPECT_EQ(changes, before + 1);
    std::string stored;  // as the settings file escapes it
    for (char ch : folder) stored += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    EXPECT_NE(read_file(root.file("tarnquil.json")).find("\"transcript_dir\": \"" + stored + "\""), std::string::npos);

    // The folder turns into a plain file while the chooser shows it.
    choose(1, [&] {
        std::filesystem::remove_all(utf8_path(folder));
        write_file(folder, "not a folder");
    });
    EXPECT_STREQ(cfg.transcript_dir, folder.c_str());
    EXPECT_STREQ(dlg->notice, "所选文件夹无法写入，转写文件夹未改变");
    EXPECT_EQ(changes, before + 1);

    render();
    press(510, row);
    EXPECT_STREQ(cfg.transcript_dir, "");
    EXPECT_STREQ(dlg->notice, "转写文件夹已恢复默认");
    EXPECT_EQ(changes, before + 2);
    EXPECT_NE(read_file(root.file("tarnquil.json")).find("\"transcript_dir\": \"\""), std::string::npos);
}
