// The windows in English, in a dark and a light theme: each shows its texts in English, exactly as
// the dialogs' own text and button drawing writes them at their places (so whole and uncut), and the
// settings' language buttons switch every text at once and keep the choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/ui_text.h"
#include "dialogs/about.h"
#include "dialogs/dialog_ui.h"
#include "dialogs/guide.h"
#include "settings_fixture.h"

namespace {

struct English {
    English() { ui_set_lang(kUiLangEn); }
    ~English() { ui_set_lang(kUiLangZh); }
};

// Pixels of the box [x0, x1) x [y0, y1) where two pictures differ by more than 2 in a channel.
int differing(KitImage* a, KitImage* b, int x0, int y0, int x1, int y1) {
    int sa = 0, sb = 0;
    const uint32_t* pa = kit_image_pixels(a, &sa);
    const uint32_t* pb = kit_image_pixels(b, &sb);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint32_t u = pa[y * sa + x], v = pb[y * sb + x];
            for (int shift = 0; shift < 24; shift += 8)
                if (abs((int)((u >> shift) & 255) - (int)((v >> shift) & 255)) > 2) {
                    ++n;
                    break;
                }
        }
    return n;
}

// Pixels of the box that differ from `rgb` by more than 24 in a channel: the ink of a text.
int ink(KitImage* image, int x0, int y0, int x1, int y1, uint32_t rgb) {
    int stride = 0;
    const uint32_t* px = kit_image_pixels(image, &stride);
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint32_t u = px[y * stride + x];
            for (int shift = 0; shift < 24; shift += 8)
                if (abs((int)((u >> shift) & 255) - (int)((rgb >> shift) & 255)) > 24) {
                    ++n;
                    break;
                }
        }
    return n;
}

// What a window shows at one place: a line of text (dialog_text) or a button (dialog_button), on
// the window's fill there.
struct Shown {
    UiText id;
    float x, y, w, h;  // a line: its top-left, the width it may take, and the height compared
    float size;
    int bold;
    uint32_t DialogPalette::*ink;   // null: a button
    uint32_t DialogPalette::*fill;  // what lies under it
    DialogButtonLook look = {};
};

// The same place drawn alone by the dialogs' own helpers, on a `w` x `h` picture.
KitImage* alone(const Shown& s, const DialogPalette& p, int w, int h) {
    KitImage* image = kit_image_create(w, h);
    KitDraw* d = kit_draw_begin(image);
    kit_draw_clear(d, kit_color_rgb(p.*s.fill, 255));
    if (s.ink)
        dialog_text(d, ui_text(s.id), s.x, s.y, dialog_font(s.size, s.bold), kit_color_rgb(p.*s.ink, kDialogTextAlpha),
                    s.w);
    else
        dialog_button(d, p, kDialogNoHits, 0, ui_text(s.id), s.x, s.y, s.w, s.h, s.look);
    kit_draw_end(&d);
    return image;
}

// Each place of `shown` in the window's picture is the English text, drawn whole, and the
// text has ink (a blank place would match a blank reference too).
void expect_shows(KitImage* window, int w, int h, int theme, const Shown* shown, size_t count) {
    DialogPalette p = dialog_palette(theme);
    for (size_t i = 0; i < count; ++i) {
        const Shown& s = shown[i];
        KitImage* want = alone(s, p, w, h);
        int x0 = (int)s.x + 2, y0 = (int)s.y + 2, x1 = (int)(s.x + s.w) - 2, y1 = (int)(s.y + s.h) - 2;
        EXPECT_EQ(differing(window, want, x0, y0, x1, y1), 0)
            << "theme " << theme << ": \"" << ui_text(s.id) << "\" at " << s.x << "," << s.y;
        EXPECT_GT(ink(want, x0, y0, x1, y1, p.*s.fill), 20) << ui_text(s.id);
        kit_image_destroy(&want);
    }
}

constexpr DialogButtonLook kSettingsButton{6, 13, 0, 0, 0, 1};
constexpr DialogButtonLook kGuideButton{7, 13, 0, 0, 0, 0};

class EnglishSettings : public SettingsTest {};

TEST_F(EnglishSettings, EveryTextReadsEnglishInADarkAndALightTheme) {
    English english;
    const Shown shown[] = {
        {kUiSetHeading, 26, 18, 200, 22, 16, 1, &DialogPalette::text, &DialogPalette::panel},
        {kUiSetSubtitleSaved, 26, 42, 380, 16, 11, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiClose, 478, 16, 60, 26, 13, 0, nullptr, &DialogPalette::panel, kSettingsButton},
        {kUiSetTheme, 26, 103, 80, 18, 13, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiSetOrigFont, 410, 166, 112, 30, 13, 0, nullptr, &DialogPalette::card, kSettingsButton},
        {kUiSetTransFont, 410, 206, 112, 30, 13, 0, nullptr, &DialogPalette::card, kSettingsButton},
        {kUiSetOpacity, 26, 331, 90, 18, 13, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiSetAsrLang, 26, 377, 80, 18, 13, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiSetChinese, 202, 370, 68, 30, 13, 0, nullptr, &DialogPalette::panel, kSettingsButton},
        {kUiSetBilingual, 350, 370, 68, 30, 13, 0, nullptr, &DialogPalette::panel, kSettingsButton},
        {kUiSetTranslate, 26, 423, 80, 18, 13, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiSetDefaults, 434, 416, 104, 30, 13, 0, nullptr, &DialogPalette::panel, kSettingsButton},
        {kUiSetSrcMic, 218, 462, 84, 30, 13, 0, nullptr, &DialogPalette::panel, kSettingsButton},
        {kUiSetSrcApp, 308, 462, 200, 30, 13, 0, nullptr, &DialogPalette::panel, kSettingsButton},
        {kUiSetLocalModels, 26, 534, 80, 18, 13, 1, &DialogPalette::text, &DialogPalette::panel},
        {kUiSetLocalModelsNote, 108, 536, 360, 16, 11, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiSetNoModels, 40, 575, 360, 18, 13, 0, &DialogPalette::muted, &DialogPalette::card},
    };
    for (int theme : {0, 2}) {
        cfg.theme = theme;
        render();
        KitImage* window = kit_view_render(dlg->view, 560, (int)dlg->height, 0);
        expect_shows(window, 560, (int)dlg->height, theme, shown, std::size(shown));
        kit_image_destroy(&window);
    }
}

TEST_F(EnglishSettings, TheLanguageButtonsSwitchAtOnceAndAreKept) {
    struct Press {
        float x;
        int lang;
        const char* notice;
        UiText heading;
    } presses[] = {
        {503, kUiLangEn, "Interface language: English", kUiSetHeading},
        {427, kUiLangZh, "界面语言：中文", kUiSetHeading},
    };
    for (const Press& p : presses) {
        int before = changes;
        render();  // the press finds the rectangles of the last draw
        press(p.x, 111);
        EXPECT_EQ(cfg.ui_lang, p.lang);
        EXPECT_EQ(ui_lang(), p.lang);
        EXPECT_STREQ(dlg->notice, p.notice);
        EXPECT_EQ(changes, before + 1) << "the application is told";
        EXPECT_NE(saved().find("\"ui_lang\": " + std::to_string(p.lang) + ","), std::string::npos) << saved();
        // The chosen language's button is filled with the accent; the other is not.
        render();
        uint32_t accent = theme_color(cfg.theme, kThemeAccent);
        int en = pixels_near(472, 100, 534, 122, accent, 30), zh = pixels_near(396, 100, 458, 122, accent, 30);
        EXPECT_GT(p.lang == kUiLangEn ? en : zh, 800);
        EXPECT_LT(p.lang == kUiLangEn ? zh : en, 100);
    }
    ui_set_lang(kUiLangZh);
}

// The guide of a first start without an update server: its header, buttons and footer in English.
TEST(EnglishGuide, EveryTextReadsEnglishInADarkAndALightTheme) {
    English english;
    TempDir root;
    plat_set_program_dir(root.path().c_str());
    update_init(nullptr);
    update_state()->phase = kPhaseFailed;
    set_update_status(kUiStatusService, kUiHttpCannotConnect);
    const Shown shown[] = {
        {kUiGuideHeading, 60, 17, 358, 22, 15.5f, 1, &DialogPalette::text, &DialogPalette::background},
        {kUiLater, 520, 14, 58, 26, 13, 0, nullptr, &DialogPalette::background, kGuideButton},
        {kUiCheckUpdates, 426, 14, 88, 26, 13, 0, nullptr, &DialogPalette::background, kGuideButton},
        {kUiGuideModels, 24, 147, 200, 16, 11.5f, 1, &DialogPalette::text, &DialogPalette::panel},
        {kUiGuideLocalNoAsr, 24, 444, 500, 14, 9.5f, 0, &DialogPalette::muted, &DialogPalette::panel},
    };
    for (int theme : {0, 2}) {
        AppConfig cfg;
        config_defaults(&cfg);
        cfg.theme = theme;
        tq_guide_t* g = guide_create(&cfg, DialogHooks{});
        ASSERT_NE(g, nullptr);
        g->height = 520;
        KitImage* window = kit_view_render(g->view, (int)kGuideWidth, 520, 0);
        expect_shows(window, (int)kGuideWidth, 520, theme, shown, std::size(shown));
        kit_image_destroy(&window);
        guide_destroy(&g);
    }
    update_init(nullptr);
    plat_set_program_dir(nullptr);
}

TEST(EnglishAbout, EveryRowLabelReadsEnglishInADarkAndALightTheme) {
    English english;
    const Shown shown[] = {
        {kUiAboutTagline, 88, 60, 360, 18, 12, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiAboutVersion, 28, 104, 86, 18, 12.5f, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiAboutServer, 28, 130, 86, 18, 12.5f, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiAboutModels, 28, 156, 86, 18, 12.5f, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiAboutRuntime, 28, 182, 86, 18, 12.5f, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiAboutContact, 28, 208, 86, 18, 12.5f, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiAboutFamilies, 28, 234, 86, 18, 12.5f, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiAboutTranscripts, 28, 260, 86, 18, 12.5f, 0, &DialogPalette::muted, &DialogPalette::panel},
        {kUiAboutLog, 28, 286, 86, 18, 12.5f, 0, &DialogPalette::muted, &DialogPalette::panel},
    };
    for (int theme : {0, 2}) {
        tq_about_t* dlg = about_create();
        ASSERT_NE(dlg, nullptr);
        dlg->config.theme = theme;
        KitImage* window = kit_view_render(dlg->view, 480, 376, 0);
        expect_shows(window, 480, 376, theme, shown, std::size(shown));
        kit_image_destroy(&window);
        about_destroy(&dlg);
    }
}

}  // namespace
