// The about window: drawn offscreen in a dark and a light theme, its close button driven through
// the view's handlers, and opened on a private X server; each test has a program folder of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/app_log.h"
#include "base/res.h"
#include "base/theme.h"
#include "build_settings.h"
#include "dialogs/about.h"
#include "dialogs/dialog_ui.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"
#include "support/x_session.h"

namespace {

constexpr int kW = 480, kH = 376;

struct Px {
    int r, g, b;
};
Px px_of(uint32_t v) { return {(int)(v >> 16) & 255, (int)(v >> 8) & 255, (int)v & 255}; }
int distance(Px a, Px b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// A rendered picture, read pixel by pixel.
class Picture {
public:
    explicit Picture(KitImage* image) : image_(image) { pixels_ = kit_image_pixels(image_, &stride_); }
    ~Picture() { kit_image_destroy(&image_); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    Px at(int x, int y) const { return px_of(pixels_[y * stride_ + x]); }
    uint32_t raw(int x, int y) const { return pixels_[y * stride_ + x]; }
    // Pixels of the box [x0, x1) x [y0, y1) that differ from `bg` by more than `tol`.
    int count_unlike(int x0, int y0, int x1, int y1, Px bg, int tol = 24) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += distance(at(x, y), bg) > tol;
        return n;
    }

private:
    KitImage* image_;
    const uint32_t* pixels_ = nullptr;
    int stride_ = 0;
};

KitImage* render(tq_about_t* dlg) { return kit_view_render(dlg->view, kW, kH, 0); }

// The value column of the row at `y` as the dialog writes `text` there, over the card.
KitImage* value_row(int theme, float y, const char* text) {
    DialogPalette p = dialog_palette(theme);
    KitImage* image = kit_image_create(kW, kH);
    KitDraw* d = kit_draw_begin(image);
    kit_draw_clear(d, kit_color_rgb(p.panel, 255));
    dialog_text(d, text, 114, y, dialog_font(12.5f, 0), kit_color_rgb(p.text, kDialogTextAlpha), 340);
    kit_draw_end(&d);
    return image;
}

// True when the value column of the row at `y` shows exactly `text`.
::testing::AssertionResult row_shows(tq_about_t* dlg, int y, const char* text) {
    Picture shown(render(dlg)), want(value_row(dlg->config.theme, (float)y, text));
    int differ = 0;
    for (int yy = y - 2; yy < y + 22; ++yy)
        for (int x = 110; x < 470; ++x) differ += distance(shown.at(x, yy), want.at(x, yy)) > 2;
    if (differ == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differ << " pixels of the row at y " << y << " differ from \"" << text
                                         << "\"";
}

struct About {
    tq_about_t* dlg = about_create();
    ~About() { about_destroy(&dlg); }
};

KitMouseEvent mouse(int button, float x, float y) {
    KitMouseEvent ev{};
    ev.x = x;
    ev.y = y;
    ev.button = button;
    return ev;
}

// The program folder is `folder` below a fresh temporary folder while the object lives, so the
// settings file and the folders shown are the test's own; the log goes beside it.
class OwnFolder {
public:
    explicit OwnFolder(const std::string& folder = "app") : path(dir.file(folder)) {
        std::filesystem::create_directories(path);
        plat_set_program_dir(path.c_str());
        app_log_close();
    }
    ~OwnFolder() {
        app_log_close();
        plat_set_program_dir(nullptr);
    }
    TempDir dir;
    std::string path;
    ScopedEnv log{"LOCALAPPDATA", dir.file("log").c_str()};
    ScopedEnv no_url{"TQ_UPDATE_URL", nullptr};
};

// One private X server for the whole program, started at first use: GTK stays bound to the
// first display it opens.
const XSession& display() {
    static XSession x;
    return x;
}

}  // namespace

TEST(AboutDraw, BackgroundCardLogoAndCloseButtonInDarkAndLightThemes) {
    const unsigned char* png = nullptr;
    size_t size = 0;
    ASSERT_TRUE(res_find("logo.png", &png, &size));
    KitImage* logo_image = kit_image_from_png(png, size);
    ASSERT_NE(logo_image, nullptr);
    Picture logo(logo_image);
    OwnFolder folder;
    for (int theme : {0, 2}) {
        About a;
        ASSERT_NE(a.dlg, nullptr);
        EXPECT_EQ(a.dlg->hover, -1);
        a.dlg->config.theme = theme;
        Px background = px_of(theme_color(theme, kThemeBackground)), panel = px_of(theme_color(theme, kThemePanel));
        Px card = px_of(theme_color(theme, kThemeCard)), accent = px_of(theme_color(theme, kThemeAccent));
        Picture shown(render(a.dlg));
        SCOPED_TRACE(theme);
        EXPECT_LE(distance(shown.at(0, 0), background), 1);  // outside the card's rounded corners
        EXPECT_LE(distance(shown.at(479, 375), background), 1);
        EXPECT_LE(distance(shown.at(200, 312), panel), 1);
        EXPECT_LE(distance(shown.at(470, 150), panel), 1);
        EXPECT_LE(distance(shown.at(edge_slack_px(), 160), px_of(theme_color(theme, kThemeLine))),
                  1);  // the card's outline
        // The logo at (26, 28), over the card.
        int logo_off = 0;
        for (int y = 0; y < 46; ++y)
            for (int x = 0; x < 46; ++x) {
                uint32_t l = logo.raw(x, y);
                int alpha = (int)(l >> 24);
                Px lp = px_of(l);  // premultiplied
                Px want = {lp.r + panel.r * (255 - alpha) / 255, lp.g + panel.g * (255 - alpha) / 255,
                           lp.b + panel.b * (255 - alpha) / 255};
                logo_off += distance(shown.at(26 + x, 28 + y), want) > 2;
            }
        EXPECT_EQ(logo_off, 0);
        // The close button: card fill, accent while hovered.
        EXPECT_LE(distance(shown.at(372, 337), card), 1);
        KitMouseEvent over = mouse(0, 400, 332);
        about_on_move(a.dlg, &over);
        Picture hovered(render(a.dlg));
        EXPECT_LE(distance(hovered.at(372, 337), accent), 1);
        EXPECT_LE(distance(hovered.at(200, 312), panel), 1);
        EXPECT_TRUE(row_shows(a.dlg, 104, (std::string(TQ_VERSION) + " · " + plat_arch()).c_str()));
        // Without a settings file the built-in server is shown.
        EXPECT_TRUE(row_shows(a.dlg, 130, TQ_BUILTIN_UPDATE_URL[0] ? TQ_BUILTIN_UPDATE_URL : "未配置"));
    }
}

TEST(AboutDraw, WithoutTheLogoAnAccentSquareStandsIn) {
    OwnFolder folder;
    About a;
    kit_image_destroy(&a.dlg->logo);
    a.dlg->config.theme = 2;
    Picture shown(render(a.dlg));
    EXPECT_LE(distance(shown.at(29, 31), px_of(theme_color(2, kThemeAccent))), 1);
    // "TQ" in the accent-text colour inside it.
    EXPECT_GT(shown.count_unlike(30, 32, 68, 70, px_of(theme_color(2, kThemeAccent))), 10);
}

TEST(AboutInput, HoverFollowsThePointerOverTheCloseButton) {
    struct Case {
        float x, y;
        int hover;
    } cases[] = {
        {366, 322, 1}, {454, 352, 1}, {410, 337, 1},  // edges included
        {365, 337, 0}, {455, 337, 0}, {410, 321, 0}, {410, 353, 0}, {100, 100, 0},
        {400, 256, 2}, {454, 278, 2}, {427, 290, 3}, {399, 260, 0}, {427, 279, 0},  // the folders' "打开"
    };
    About a;
    for (const Case& c : cases) {
        KitMouseEvent ev = mouse(0, c.x, c.y);
        about_on_move(a.dlg, &ev);
        EXPECT_EQ(a.dlg->hover, c.hover) << c.x << "," << c.y;
    }
}

TEST(AboutInput, OnlyALeftPressOnCloseHides) {
    struct Case {
        int button;
        float x, y;
        int visible;
    } cases[] = {
        {kKitButtonLeft, 366, 322, 0},  {kKitButtonLeft, 454, 352, 0},   {kKitButtonLeft, 410, 337, 0},
        {kKitButtonRight, 410, 337, 1}, {kKitButtonMiddle, 410, 337, 1}, {kKitButtonLeft, 365, 337, 1},
        {kKitButtonLeft, 455, 337, 1},  {kKitButtonLeft, 410, 321, 1},   {kKitButtonLeft, 410, 353, 1},
        {kKitButtonLeft, 240, 160, 1},
    };
    About a;
    for (const Case& c : cases) {
        a.dlg->visible = 1;
        KitMouseEvent ev = mouse(c.button, c.x, c.y);
        about_on_press(a.dlg, &ev);
        EXPECT_EQ(a.dlg->visible, c.visible) << "button " << c.button << " at " << c.x << "," << c.y;
        EXPECT_EQ(about_visible(a.dlg), c.visible == 1);
    }
}

TEST(AboutOpen, UpdateServerIsReadAgainOnEachOpening) {
    ASSERT_TRUE(display().ready()) << display().error();
    OwnFolder folder;
    std::string settings = folder.path + "/tarnquil.json";
    auto set_url = [&](const char* url) { write_file(settings, std::string("{\"update_url\": \"") + url + "\"}\n"); };
    set_url("http://first.test/tq");
    ASSERT_TRUE(wait_until([] { return kit_init(); }, 10));  // a display just up may refuse at first
    About a;
    ASSERT_NE(about_window(a.dlg), nullptr);
    EXPECT_FALSE(kit_window_visible(about_window(a.dlg)));
    about_open(a.dlg);
    EXPECT_TRUE(about_visible(a.dlg));
    EXPECT_TRUE(kit_window_visible(about_window(a.dlg)));
    EXPECT_TRUE(row_shows(a.dlg, 130, "http://first.test/tq"));
    set_url("http://second.test/tq");  // changed while open: shown at the next opening
    EXPECT_TRUE(row_shows(a.dlg, 130, "http://first.test/tq"));
    about_on_close(a.dlg);
    EXPECT_FALSE(about_visible(a.dlg));
    EXPECT_FALSE(kit_window_visible(about_window(a.dlg)));

    struct Case {
        const char* file_url;
        const char* env_url;
        const char* shown;
    } cases[] = {
        {"http://second.test/tq", nullptr, "http://second.test/tq"},
        {"http://second.test/tq", "http://env.test/tq", "http://env.test/tq"},
        {"", nullptr, "未配置"},
    };
    for (const Case& c : cases) {
        set_url(c.file_url);
        ScopedEnv env("TQ_UPDATE_URL", c.env_url);
        about_open(a.dlg);
        EXPECT_TRUE(row_shows(a.dlg, 130, c.shown));
        KitMouseEvent close = mouse(kKitButtonLeft, 410, 337);
        about_on_press(a.dlg, &close);
        EXPECT_FALSE(kit_window_visible(about_window(a.dlg)));
    }
    // Each opening read the settings file again: one log line for the creation and one per opening.
    std::string log = read_file(folder.dir.file("log/Tarnquil/tarnquil.log"));
    size_t lines = 0;
    for (size_t at = log.find("[cfg] 已读取 tarnquil.json"); at != std::string::npos;
         at = log.find("[cfg] 已读取 tarnquil.json", at + 1))
        ++lines;
    EXPECT_EQ(lines, 5u) << log;
}

TEST(AboutOpen, FirstOpeningCentresLaterOnesKeepThePlace) {
    ASSERT_TRUE(display().ready()) << display().error();
    OwnFolder folder;
    ASSERT_TRUE(wait_until([] { return kit_init(); }, 10));  // a display just up may refuse at first
    About a;
    KitWindow* window = about_window(a.dlg);
    ASSERT_NE(window, nullptr);
    auto placed_at = [&](int want_x, int want_y) {
        KitRect r{};
        return wait_until(
            [&] {
                kit_run_for_ms(20);
                return kit_window_rect(window, &r) && r.x == want_x && r.y == want_y;
            },
            10);
    };
    about_open(a.dlg);
    // Centred in the 1280 x 800 work area of a desktop without panels.
    EXPECT_TRUE(placed_at((1280 - 480) / 2, (800 - 376) / 2));
    kit_window_move(window, 50, 60);  // where the user dragged it
    EXPECT_TRUE(placed_at(50, 60));
    about_on_close(a.dlg);
    about_open(a.dlg);
    kit_run_for_ms(200);
    EXPECT_TRUE(placed_at(50, 60));
}

TEST(AboutDraw, LongProgramFolderIsTrimmedWithinTheValueColumn) {
    std::string deep = "a-program-folder-with-a-rather-long-name-that-goes-on-and-on";
    OwnFolder folder(deep + "/" + deep + "/" + deep);
    About a;
    Picture shown(render(a.dlg));
    Px panel = px_of(theme_color(a.dlg->config.theme, kThemePanel));
    for (int y : {156, 182}) {
        EXPECT_GT(shown.count_unlike(420, y, 454, y + 20, panel), 0) << "row " << y << " reaches the column's end";
        EXPECT_EQ(shown.count_unlike(457, y - 2, 478, y + 22, panel), 0) << "row " << y << " runs past it";
    }
    EXPECT_TRUE(row_shows(a.dlg, 156, (folder.path + "/models").c_str()));
    EXPECT_TRUE(row_shows(a.dlg, 182, (folder.path + "/bin/linux").c_str()));
}

// The transcript folder's "打开" makes the folder it shows (it appears with the first line
// otherwise): beside a portable program, in the user's data folder once it is installed.
TEST(AboutInput, OpeningTheTranscriptFolderMakesItWhereTheLinesGo) {
    TempDir data;
    ScopedEnv data_home("XDG_DATA_HOME", data.path().c_str());
    // Windows shows the folder with SystemRoot's explorer.exe: none here, so no file manager
    // stays open on the test desktop (the folder is made all the same).
    ScopedEnv no_explorer("SystemRoot", data.file("no-windows").c_str());
    for (bool installed : {false, true}) {
        OwnFolder own;
        if (installed) write_file(own.path + "/" + kPlatInstalledMarker, "");
        // The user's data folder: XDG_DATA_HOME/tarnquil on Linux, LOCALAPPDATA\Tarnquil on Windows.
        std::string user = kPlatSep == '/' ? data.path() + "/tarnquil" : own.dir.file("log") + "\\Tarnquil";
        std::string want = installed ? user + "/transcripts" : own.path + "/transcripts";
        About a;
        KitMouseEvent open = mouse(kKitButtonLeft, 427, 266);
        about_on_press(a.dlg, &open);
        EXPECT_TRUE(std::filesystem::is_directory(want)) << want;
        EXPECT_TRUE(a.dlg->visible == 0);
    }
}

// A folder chosen in the settings is the one the transcript row shows and opens.
TEST(AboutInput, TheTranscriptRowFollowsTheFolderChosenInTheSettings) {
    OwnFolder own;
    TempDir mine;
    const std::string chosen = mine.path() + "/字幕";
    transcript_set_folder(chosen.c_str());
    About a;
    KitMouseEvent open = mouse(kKitButtonLeft, 427, 266);
    about_on_press(a.dlg, &open);
    EXPECT_TRUE(std::filesystem::is_directory(utf8_path(chosen))) << chosen;
    EXPECT_FALSE(std::filesystem::exists(utf8_path(own.path + "/transcripts")));
    transcript_set_folder(nullptr);
}
