// The settings window under a private X server: where it opens and how it closes, and the subtitle
// font buttons with the real GTK font and colour choosers, answered from a kit timer as a user
// would: confirmed sizes are kept to their range, and a cancel of either chooser moves to the next
// installed candidate font.
#include <cstdlib>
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
    static bool quiet = setenv("GSETTINGS_BACKEND", "memory", 1) == 0;  // the choosers keep no settings
    static XSession x;                                                  // stopped at exit
    (void)quiet;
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
    const KitRect want{area.x + (area.width - 560) / 2, area.y + (area.height - 712) / 2, 560, 712};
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

TEST_F(SettingsWindowTest, CancelMovesToTheNextInstalledCandidate) {
    ASSERT_TRUE(kit_font_installed("Noto Sans CJK SC"));
    ASSERT_FALSE(kit_font_installed("SimSun"));
    struct Case {
        float button;
        std::vector<int> answers;
        const char* family;
        const char* next;
    } cases[] = {
        {kOrigButton, {0}, "SimSun", "Noto Sans CJK SC"},           // font chooser cancelled
        {kTransButton, {1, 0}, "DejaVu Sans", "Noto Sans CJK SC"},  // colour chooser cancelled
        {kOrigButton, {0}, "Noto Sans CJK SC", nullptr},            // the next one after it
        {kTransButton, {0}, "No Such Family", nullptr},             // not a candidate
    };
    for (const Case& c : cases) {
        bool trans = c.button == kTransButton;
        char* family = trans ? cfg.trans_family : cfg.family;
        strcpy(family, c.family);
        float size = trans ? cfg.trans_size : cfg.orig_size;
        press_font(c.button, c.answers);
        if (c.next) {
            EXPECT_STREQ(family, c.next) << c.family;
        }
        EXPECT_STRNE(family, c.family) << "an installed candidate follows";
        EXPECT_TRUE(kit_font_installed(family)) << family;
        EXPECT_EQ(trans ? cfg.trans_size : cfg.orig_size, size);
        EXPECT_STREQ(dlg->notice, "字体对话框不可用，已切换到下一个候选字体");
    }
}

}  // namespace
