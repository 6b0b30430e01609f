// The settings view drawn offscreen and driven through its pointer handlers: colours at the
// documented places in a dark and a light theme, hover, every setting button, the theme cycle,
// the opacity slider and the appearance reset.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "audio/audio.h"
#include "base/theme.h"
#include "dialogs/settings_fixture.h"

namespace {

uint32_t role(int theme, ThemeRole r) { return theme_color(theme, r); }

// The selected and unselected pairs rest on the defaults SetUp loads: asr_lang 0, punct on,
// translate off, src_mode 0 and opacity 95. Changing one of those defaults moves the expected
// colours here, though the drawing code stays the same.
TEST_F(SettingsTest, ColoursAtTheDocumentedPlaces) {
    for (int theme : {0, 2}) {
        // Writing the theme straight into cfg is enough, because the dialog was created with a
        // pointer to cfg and expect_colours draws again before it reads pixels.
        cfg.theme = theme;
        expect_colours({
            {1, 1, kThemeBackground, "outside the rounded frame"},
            {300, 80, kThemePanel, "frame"},
            {30, 300, kThemeCard, "preview card"},
            {132, 385, kThemeAccent, "id 52 selected (asr_lang 0)"},
            {206, 385, kThemePanel, "id 53 not selected"},
            {428, 385, kThemeAccent, "id 65 selected (punct on)"},
            {132, 431, kThemePanel, "id 50 not selected (translate off)"},
            {256, 431, kThemeAccent, "id 55 selected (trans_lang 0)"},
            {132, 477, kThemeAccent, "id 58 selected (src_mode 0)"},
            {312, 477, kThemePanel, "id 62 not selected"},
            {200, 338, kThemeAccent, "opacity value bar"},
            {325, 338, kThemeCard, "opacity track beyond the knob"},
            {318, 338, kThemeText, "opacity knob at 95%"},
            {30, 620, kThemeCard, "empty model card"},
            {422, 670, kThemePanel, "id 700 not selected"},
        });
    }
}

TEST_F(SettingsTest, HoverFindsTheRectangleUnderThePointer) {
    render();
    // An id of -1 means that no rectangle lies under the pointer. The pair at x 431 and 434 pins
    // the left edge of button 51 to within three pixels, and the two 900 rows probe opposite
    // corners of one rectangle.
    struct Case {
        float x, y;
        int id;
    } cases[] = {
        {132, 385, 52}, {206, 385, 53}, {478, 16, 900}, {538, 42, 900}, {200, 330, 60},
        {300, 80, -1},  {431, 420, -1}, {434, 420, 51}, {410, 236, 4},
    };
    for (const Case& c : cases) {
        move(c.x, c.y);
        EXPECT_EQ(dlg->hover_id, c.id) << c.x << "," << c.y;
    }
    // The move changes hover_id, but the fill changes at the next draw. Button 53 has the panel
    // colour when it is neither selected nor hovered, so the card colour can come only from the
    // hover.
    move(206, 385);
    render();
    EXPECT_EQ(rgb(210, 380), role(0, kThemeCard));  // hovered, not selected: card fill
}

// A button press changes one setting, saves, says so and applies.
TEST_F(SettingsTest, SettingButtons) {
    // The member pointer lets one loop check different settings. Rows build on each other:
    // asr_lang goes 1, 2, 3 and back to 0, and punct is switched off before it is switched on, so
    // a press always has a value to change. Reordering rows can leave a press with nothing to do.
    struct Case {
        float x, y;
        int32_t AppConfig::*field;
        int32_t value;
        const char* notice;
        const char* saved;
    } cases[] = {
        {210, 380, &AppConfig::asr_lang, 1, "识别语言：中文", "\"asr_lang\": 1"},
        {300, 380, &AppConfig::asr_lang, 2, "识别语言：英文", "\"asr_lang\": 2"},
        {400, 380, &AppConfig::asr_lang, 3, "识别语言：双语单模型", "\"asr_lang\": 3"},
        {150, 380, &AppConfig::asr_lang, 0, "识别语言：自动", "\"asr_lang\": 0"},
        {500, 380, &AppConfig::punct, 0, "自动标点已关闭", "\"punct\": 0"},
        {500, 380, &AppConfig::punct, 1, "自动标点已开启（定稿补标点）", "\"punct\": 1"},
        {150, 430, &AppConfig::translate, 1, "实时翻译已开启", "\"translate\": 1"},
        {150, 430, &AppConfig::translate, 0, "实时翻译已关闭", "\"translate\": 0"},
        {330, 430, &AppConfig::trans_lang, 1, "翻译目标：中文", "\"trans_lang\": 1"},
        {400, 430, &AppConfig::trans_lang, 2, "翻译目标：英文", "\"trans_lang\": 2"},
        {270, 430, &AppConfig::trans_lang, 0, "翻译目标：自动", "\"trans_lang\": 0"},
        {250, 477, &AppConfig::src_mode, 1, "音源：系统声 + 麦克风", "\"src_mode\": 1"},
        {150, 477, &AppConfig::src_mode, 0, "音源：系统声", "\"src_mode\": 0"},
    };
    int applied = 0;
    for (const Case& c : cases) {
        // This draw also uses up one tick of the previous notice, so the full tick count expected
        // after the press shows that the press restarted it.
        render();
        press(c.x, c.y);
        EXPECT_EQ(cfg.*c.field, c.value) << c.notice;
        EXPECT_STREQ(dlg->notice, c.notice);
        EXPECT_EQ(dlg->notice_ticks, kSettingsNoticeTicks) << c.notice;
        EXPECT_NE(saved().find(c.saved), std::string::npos) << c.notice;
        EXPECT_EQ(changes, ++applied) << c.notice;
    }
    render();
    EXPECT_EQ(dlg->notice_ticks, kSettingsNoticeTicks - 1);  // one draw of the notice
    press(300, 80);                                          // nothing there
    // The count stays at 13, one for each row of the table.
    EXPECT_EQ(changes, applied);
}

TEST_F(SettingsTest, ThemeCycleAndSubtitleColours) {
    constexpr uint32_t kDarkOrig = 0xB9BEC6, kDarkTrans = 0xFFFFFF, kLightOrig = 0x4A5158, kLightTrans = 0x16191D;
    // Following next from theme 0 gives 0, 2, 1, 5, 3, 6, 4, 7 and back to 0, alternating dark and
    // light. Subtitle colours are swapped as a pair: with 0x123456 as the original colour, the
    // translation colour stays too, although it still equals the dark default.
    struct Case {
        int theme;
        uint32_t orig, trans;
        int next;
        uint32_t next_orig, next_trans;
    } cases[] = {
        {0, kDarkOrig, kDarkTrans, 2, kLightOrig, kLightTrans},  // dark to light: defaults follow
        {7, kLightOrig, kLightTrans, 0, kDarkOrig, kDarkTrans},  // end of the cycle
        {9, kDarkOrig, kDarkTrans, 2, kLightOrig, kLightTrans},  // out of range counts as 0
        {0, 0x123456, kDarkTrans, 2, 0x123456, kDarkTrans},      // chosen colours stay
        {2, kLightOrig, kLightTrans, 1, kDarkOrig, kDarkTrans}, {1, kDarkOrig, kDarkTrans, 5, kLightOrig, kLightTrans},
        {5, kLightOrig, kLightTrans, 3, kDarkOrig, kDarkTrans}, {3, kDarkOrig, kDarkTrans, 6, kLightOrig, kLightTrans},
        {6, kLightOrig, kLightTrans, 4, kDarkOrig, kDarkTrans}, {4, kDarkOrig, kDarkTrans, 7, kLightOrig, kLightTrans},
    };
    for (const Case& c : cases) {
        // Theme and both colours are set afresh for each row, so these rows, unlike those of the
        // setting buttons, can stand in any order.
        cfg.theme = c.theme, cfg.orig_color = c.orig, cfg.trans_color = c.trans;
        render();
        EXPECT_EQ(rgb(300, 80), role(c.theme, kThemePanel)) << c.theme;
        press(200, 110);
        EXPECT_EQ(cfg.theme, c.next) << c.theme;
        EXPECT_EQ(cfg.orig_color, c.next_orig) << c.theme;
        EXPECT_EQ(cfg.trans_color, c.next_trans) << c.theme;
        EXPECT_STREQ(dlg->notice, "主题配色已切换");
    }
}

TEST_F(SettingsTest, OpacitySliderFollowsThePointer) {
    render();
    // x 120 lies left of the track's zero point and is clamped to 0. The press itself sets the
    // value and counts as the first change, which is why the steps below start at 2.
    press(120, 330);
    EXPECT_EQ(cfg.opacity, 0);
    EXPECT_EQ(dlg->slider_drag, 1);
    char text[16];
    settings_opacity_text(cfg.opacity, text, sizeof text);
    EXPECT_STREQ(text, "全透明");
    // The numbers fit a track that starts at x 128 with two pixels per percent: 228 gives (228 -
    // 128) / 2 = 50, and 129 gives 0.5, rounded to 1. At 129.9 the result is still 1, so nothing
    // is applied again, and 429 and 600 are both clamped to 100.
    struct Step {
        float x;
        int opacity;
        int applied;  // changes so far
    } steps[] = {{129, 1, 2}, {129.9f, 1, 2}, {228, 50, 3}, {429, 100, 4}, {600, 100, 4}};
    for (const Step& s : steps) {
        move(s.x, 500, 1);  // the drag goes on off the slider
        EXPECT_EQ(cfg.opacity, s.opacity) << s.x;
        EXPECT_EQ(changes, s.applied) << s.x;
    }
    settings_opacity_text(cfg.opacity, text, sizeof text);
    EXPECT_STREQ(text, "100%");
    // This is checked before the release, so the value must reach the settings file during the
    // drag.
    EXPECT_NE(saved().find("\"opacity\": 100"), std::string::npos);
    release(600, 500);
    // With the drag still active, x 128 would set the opacity to 0.
    move(128, 330);
    EXPECT_EQ(cfg.opacity, 100);
    render();
    EXPECT_EQ(rgb(320, 338), role(0, kThemeAccent));  // the value bar fills the track
}

TEST_F(SettingsTest, DefaultAppearanceKeepsEverythingElse) {
    // A second set of defaults serves as the expected appearance. The fields of cfg are then moved
    // off their defaults, so that one left out of the reset, or wrongly included in it, shows up.
    AppConfig want;
    config_defaults(&want);
    strcpy(cfg.family, "DejaVu Sans");
    strcpy(cfg.trans_family, "Arial");
    cfg.theme = 3, cfg.orig_size = 20, cfg.trans_size = 33, cfg.orig_color = 1, cfg.trans_color = 2, cfg.opacity = 7;
    cfg.x = 5, cfg.y = 6, cfg.w = 700, cfg.h = 200, cfg.translate = 1, cfg.trans_lang = 2, cfg.asr_lang = 3;
    cfg.src_mode = 2, cfg.onboard_done = 1, cfg.auto_update = 0, cfg.punct = 0, cfg.punct_skip = 1;
    strcpy(cfg.src_app, "player");
    strcpy(cfg.update_url, "http://127.0.0.1:2");
    strcpy(cfg.update_token, "tok");
    strcpy(cfg.model_disabled, "asr_zh");
    AppConfig before = cfg;
    render();
    press(480, 430);
    EXPECT_STREQ(dlg->notice, "已恢复默认外观");
    EXPECT_STREQ(cfg.family, want.family);
    EXPECT_STREQ(cfg.trans_family, want.trans_family);
    EXPECT_EQ(cfg.theme, want.theme);
    EXPECT_EQ(cfg.orig_size, want.orig_size);
    EXPECT_EQ(cfg.trans_size, want.trans_size);
    EXPECT_EQ(cfg.orig_color, want.orig_color);
    EXPECT_EQ(cfg.trans_color, want.trans_color);
    EXPECT_EQ(cfg.opacity, want.opacity);
    AppConfig rest = cfg;  // the appearance put back as it was: the rest must be untouched
    // The whole arrays are copied, not just the strings, because memcmp also compares the bytes
    // after the terminating zero, which a reset to another name may have changed.
    memcpy(rest.family, before.family, sizeof rest.family);
    memcpy(rest.trans_family, before.trans_family, sizeof rest.trans_family);
    rest.theme = before.theme, rest.orig_size = before.orig_size, rest.trans_size = before.trans_size;
    rest.orig_color = before.orig_color, rest.trans_color = before.trans_color, rest.opacity = before.opacity;
    EXPECT_EQ(memcmp(&rest, &before, sizeof rest), 0);
    // Eight appearance fields are reset, but the change hook runs once for the whole press.
    EXPECT_EQ(changes, 1);
}

TEST_F(SettingsTest, CloseHidesAndOpenShowsAgain) {
    settings_open(dlg);
    EXPECT_TRUE(settings_visible(dlg));
    EXPECT_EQ(dlg->height, 712);  // no catalogue, no local model
    render();
    // This point lies inside rectangle 900 of the hover test. Closing hides the dialog without
    // destroying it, so the same pointer can be opened again, and since no setting changes, the
    // change hook must not run.
    press(500, 30);
    EXPECT_FALSE(settings_visible(dlg));
    EXPECT_EQ(changes, 0);
    settings_open(dlg);
    EXPECT_TRUE(settings_visible(dlg));
}

// The header line promises that changes are kept; while saves fail it says they are not, in the
// accent colour, once the change's own notice has gone.
TEST_F(SettingsTest, HeaderSaysWhenChangesCannotBeSaved) {
    auto accent_pixels = [&] {
        render();
        return pixels_near(26, 42, 406, 58, theme_color(cfg.theme, kThemeAccent), 60);
    };
    EXPECT_EQ(accent_pixels(), 0);                                    // "修改即时保存", muted
    std::filesystem::create_directories(root.file("tarnquil.json"));  // nothing can replace it
    press(150, 110);                                                  // next theme: saved, and it fails
    EXPECT_TRUE(config_save_failing());
    dlg->notice_ticks = 0;
    EXPECT_GT(accent_pixels(), 20);
    std::filesystem::remove(root.file("tarnquil.json"));
    press(150, 110);
    EXPECT_FALSE(config_save_failing());
    dlg->notice_ticks = 0;
    EXPECT_EQ(accent_pixels(), 0);
}

}  // namespace

// Only the main button presses: a right or middle click on a setting changes nothing.
TEST_F(SettingsTest, OtherButtonsPressNothing) {
    render();
    for (int button : {kKitButtonRight, kKitButtonMiddle}) {
        KitMouseEvent ev{150, 430, 0, 0, button, 0};
        settings_press(dlg, &ev);
    }
    EXPECT_EQ(cfg.translate, 0);
    EXPECT_EQ(changes, 0);
    press(150, 430);
    EXPECT_EQ(cfg.translate, 1) << "the left button still presses";
}

// The window keeps to the work area; the content scrolls under it.
TEST(SettingsHeight, WindowFitsTheWorkArea) {
    struct Case {
        float content;
        int area_h;
        float want;
    } cases[] = {
        {928, 0, 928}, {928, 1040, 928}, {928, 800, 784}, {928, 768, 752}, {834, 728, 712}, {712, 300, 360},
    };
    for (const Case& c : cases) EXPECT_EQ(settings_view_height_for(c.content, c.area_h), c.want) << c.area_h;
}

// With one application chosen and system sound standing in while it does not play, the source
// row says so under its buttons; otherwise nothing is written there.
TEST_F(SettingsTest, SourceRowSaysWhenSystemSoundStandsIn) {
    auto written_pixels = [&] {  // unlike the panel beneath
        render();
        return (538 - 128) * (514 - 495) - pixels_near(128, 495, 538, 514, theme_color(cfg.theme, kThemePanel), 91);
    };
    struct Case {
        int src_mode, standing_in;
        bool said;
    } cases[] = {{2, 1, true}, {2, 0, false}, {0, 1, false}, {1, 1, false}};
    for (const Case& c : cases) {
        cfg.src_mode = c.src_mode;
        snprintf(cfg.src_app, sizeof cfg.src_app, "pacat");
        audio_app_standing_in.store(c.standing_in);
        int n = written_pixels();
        EXPECT_EQ(n > 60, c.said) << c.src_mode << " " << c.standing_in << ": " << n;
    }
    audio_app_standing_in.store(0);
}
