// The overlay drawn offscreen through the kit and checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/text_utf8.h"
#include "base/theme.h"
#include "base/ui_text.h"
#include "overlay/overlay.h"
#include "support/test_support.h"

namespace {
struct Px {
    int r, g, b, a;
};

class Canvas {
public:
    Canvas(Overlay* app) {
        image_ = kit_image_create((int)app->view_w, (int)app->view_h);
        KitDraw* d = kit_draw_begin(image_);
        overlay_draw(app, d);
        kit_draw_end(&d);
        pixels_ = kit_image_pixels(image_, &stride_);
    }
    ~Canvas() { kit_image_destroy(&image_); }
    Px at(int x, int y) const {
        uint32_t v = pixels_[y * stride_ + x];
        return {(int)(v >> 16) & 255, (int)(v >> 8) & 255, (int)v & 255, (int)(v >> 24)};
    }
    // Pixels inside the box that differ from `bg` by more than `tol` in some channel.
    int count_unlike(int x0, int y0, int x1, int y1, Px bg, int tol = 12) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += distance(at(x, y), bg) > tol;
        return n;
    }
    static int distance(Px a, Px b) {
        return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }

private:
    KitImage* image_;
    const uint32_t* pixels_;
    int stride_;
};

Px rgb(uint32_t c, int a = 255) { return {(int)(c >> 16) & 255, (int)(c >> 8) & 255, (int)c & 255, a}; }

// `fg` at alpha over the opaque `bg`.
Px over(Px fg, int alpha, Px bg) {
    auto ch = [&](int f, int b) { return (f * alpha + b * (255 - alpha) + 127) / 255; };
    return {ch(fg.r, bg.r), ch(fg.g, bg.g), ch(fg.b, bg.b), 255};
}

void expect_near(Px got, Px want, int tol, const char* what) {
    EXPECT_LE(Canvas::distance(got, want), tol) << what << ": got " << got.r << "," << got.g << "," << got.b << " want "
                                                << want.r << "," << want.g << "," << want.b;
}

struct Fonts {
    KitFont* orig = kit_font_create("Sans", 15, kKitFontRegular);
    KitFont* trans = kit_font_create("Sans", 26, kKitFontBold);
    KitFont* small = kit_font_system(12, kKitFontRegular);
    ~Fonts() {
        kit_font_destroy(&orig);
        kit_font_destroy(&trans);
        kit_font_destroy(&small);
    }
};

std::unique_ptr<Overlay> make_app(const Fonts& f, int theme = 0, int opacity = 95) {
    auto app = std::make_unique<Overlay>();
    overlay_defaults(app.get());
    config_defaults(&app->config);
    app->config.theme = theme;
    app->config.opacity = opacity;
    app->font_orig = f.orig;
    app->font_trans = f.trans;
    app->font_icon = f.small;
    app->font_hint = f.small;
    return app;
}

void add_line(Overlay* app, const char* text, int is_final, const char* translation = "") {
    history_append(app, text, translation, is_final);
}

// Where the newest block starts and how tall it is.
void newest_block(const Overlay* app, float* top, float* h) {
    *h = app->layout[0].block_h;
    *top = app->view_h - 18 - *h;
}
}  // namespace

TEST(OverlayDraw, PanelGradientDarkAndLight) {
    // Per the panel rule: top about 6.5 %, bottom 6 % of the way toward white (dark) or black (light).
    struct Case {
        int theme;
        Px top, bottom;
    } cases[] = {
        {0, {30, 31, 34, 255}, {30, 31, 34, 255}},
        {2, {225, 224, 218, 255}, {227, 225, 219, 255}},
        {5, {226, 227, 229, 255}, {228, 229, 231, 255}},
    };
    Fonts f;
    int e = edge_slack_px();
    for (const Case& c : cases) {
        auto app = make_app(f, c.theme);
        Canvas canvas(app.get());
        expect_near(canvas.at(60, 1 + e), c.top, 1, "top");
        expect_near(canvas.at(60, 166 - e), c.bottom, 1, "bottom");
        expect_near(canvas.at(e, 84), rgb(theme_color(c.theme, kThemeLine)), 1, "outline");
        expect_near(canvas.at(0, 0), {0, 0, 0, 255}, 0, "rounded corner stays black");
    }
}

TEST(OverlayDraw, NoPanelAtOpacityZero) {
    Fonts f;
    auto app = make_app(f, 0, 0);
    add_line(app.get(), "hello", 1);
    Canvas canvas(app.get());
    expect_near(canvas.at(60, 20), {0, 0, 0, 255}, 0, "background");
    float top, h;
    newest_block(app.get(), &top, &h);
    expect_near(canvas.at(21, (int)(top + h / 2)), {0, 0, 0, 255}, 0, "no newest-line bar");
}

TEST(OverlayDraw, NewestLineBar) {
    struct Case {
        int is_final;
        int width;
        int alpha;
    } cases[] = {{1, 3, 255}, {0, 2, 110}};
    Fonts f;
    for (const Case& c : cases) {
        auto app = make_app(f);
        add_line(app.get(), "older line", 1);
        add_line(app.get(), "newest line", c.is_final);
        Canvas canvas(app.get());
        float top, h;
        newest_block(app.get(), &top, &h);
        int mid = (int)(top + h / 2);
        Px panel = canvas.at(26, mid);
        Px accent = rgb(theme_color(0, kThemeAccent));
        for (int x = 20; x < 20 + c.width; ++x) expect_near(canvas.at(x, mid), over(accent, c.alpha, panel), 2, "bar");
        expect_near(canvas.at(20 + c.width, mid), panel, 1, "right of the bar");
        // Only the newest line has a bar.
        expect_near(canvas.at(21, (int)top - 20), panel, 1, "older line");
    }
}

// The alpha of each part of a block, read off a black background (no panel) as the brightest
// value of the original's colour (red) and the translation's (green) inside the block.
TEST(OverlayDraw, TextAlphaByAgeFinalityAndTranslation) {
    struct Case {
        const char* older_trans;   // null: the newest line is the only one
        const char* newest_trans;  // "" = none
        int newest_final;
        int orig, trans;                    // the newest block's alphas (0 = that part absent)
        int older_orig, older_trans_alpha;  // the older block's
    } cases[] = {
        {nullptr, "", 1, 255, 0, 0, 0},       {nullptr, "", 0, 158, 0, 0, 0}, {nullptr, "Hill", 1, 255, 255, 0, 0},
        {nullptr, "Hill", 0, 255, 158, 0, 0}, {"", "", 1, 255, 0, 130, 0},    {"Hill", "Hill", 0, 255, 158, 120, 130},
    };
    Fonts f;
    for (const Case& c : cases) {
        auto app = make_app(f, 0, 0);
        app->view_h = 260;  // room for two blocks with translations
        app->config.orig_color = 0xFF0000;
        app->config.trans_color = 0x00FF00;
        if (c.older_trans) add_line(app.get(), "Hill", 1, c.older_trans);
        add_line(app.get(), "Hill", c.newest_final, c.newest_trans);
        Canvas canvas(app.get());
        float top, h;
        newest_block(app.get(), &top, &h);
        auto brightest = [&](int y0, int y1) {
            Px m{0, 0, 0, 0};
            for (int y = std::max(y0, 0); y < y1; ++y)
                for (int x = 0; x < 400; ++x) {
                    Px p = canvas.at(x, y);
                    m.r = std::max(m.r, p.r);
                    m.g = std::max(m.g, p.g);
                }
            return m;
        };
        Px newest = brightest((int)top - 3, 260 - 12), older = brightest(0, (int)top - 7);
        std::string what = std::string(c.newest_trans) + (c.newest_final ? " final" : " partial");
        EXPECT_NEAR(newest.r, c.orig, 3) << what;
        EXPECT_NEAR(newest.g, c.trans, 3) << what;
        EXPECT_NEAR(older.r, c.older_orig, 3) << what;
        EXPECT_NEAR(older.g, c.older_trans_alpha, 3) << what;
    }
}

TEST(OverlayDraw, HintCentredInTheTextArea) {
    Fonts f;
    auto app = make_app(f);
    Canvas canvas(app.get());
    EXPECT_EQ(app->layout_count, 0);
    Px bg = canvas.at(60, 98);
    int x0 = 720, x1 = 0, y0 = 168, y1 = 0;
    for (int y = 46; y < 130; ++y)
        for (int x = 33; x < 700; ++x)
            if (Canvas::distance(canvas.at(x, y), bg) > 20) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    ASSERT_LT(x0, x1);
    // Drawn in the muted text colour: its strongest pixel is nearer that than the plain text colour.
    Px best = bg;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (Canvas::distance(canvas.at(x, y), bg) > Canvas::distance(best, bg)) best = canvas.at(x, y);
    EXPECT_LT(Canvas::distance(best, rgb(theme_color(0, kThemeMuted))),
              Canvas::distance(best, rgb(theme_color(0, kThemeText))));
    EXPECT_NEAR((x0 + x1 + 1) * 0.5, (720 - 53) * 0.5 + 33, 3.0);
    EXPECT_NEAR((y0 + y1 + 1) * 0.5, (168 - 18 + 46) * 0.5 + 12 * 0.09, 4.0);
}

TEST(OverlayDraw, LevelMeterHeightsAndAlphas) {
    Fonts f;
    auto app = make_app(f, 0, 0);  // black background: a bar's colour is accent × alpha
    const float levels[] = {0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i) app->level_history[21 + i] = levels[i];
    Canvas canvas(app.get());
    Px accent = rgb(theme_color(0, kThemeAccent));
    Px black = {0, 0, 0, 255};
    for (int i = 0; i < 3; ++i) {
        int x = 720 - 140 + 5 * (21 + i) + 1;
        float v = levels[i];
        float h = std::max(1.5f, v * 22);
        int alpha = (int)(v * 180 + 40);
        if (h > 4) expect_near(canvas.at(x, (int)(160 - h) + 2), over(accent, alpha, black), 2, "bar body");
        expect_near(canvas.at(x, (int)(160 - h) - 2), black, 0, "above the bar");
        expect_near(canvas.at(x, 161), black, 0, "below the bar");
    }
    // The other bars are 1.5 px at alpha 40.
    Px flat = canvas.at(720 - 140 + 1, 159);
    expect_near(flat, over(accent, 40, black), 2, "idle bar");
}

namespace {
// Colour direction of the strongest pixel of button k's glyph against the bar behind it.
double glyph_match(const Canvas& canvas, const Overlay* app, int k, Px expected) {
    int left = (int)((app->view_w - 220) * 0.5f + 6 + 26 * k);
    int bx = 0, by = 0, best = -1;
    for (int y = 13; y < 35; ++y)
        for (int x = left + 1; x < left + 23; ++x) {
            int d = Canvas::distance(canvas.at(x, y), canvas.at(left + 25, y));
            if (d > best) best = d, bx = x, by = y;
        }
    Px p = canvas.at(bx, by), bg = canvas.at(left + 25, by);
    double a[3] = {double(p.r - bg.r), double(p.g - bg.g), double(p.b - bg.b)};
    double e[3] = {double(expected.r - bg.r), double(expected.g - bg.g), double(expected.b - bg.b)};
    double dot = a[0] * e[0] + a[1] * e[1] + a[2] * e[2];
    return dot /
           (std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) * std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]));
}
}  // namespace

TEST(OverlayDraw, GlyphColoursFollowTheState) {
    Fonts f;
    Px text = rgb(theme_color(3, kThemeText)), accent = rgb(theme_color(3, kThemeAccent));
    struct Case {
        int interactive, mic, translate;
        int k;
        bool accent;
    } cases[] = {
        {1, 0, 0, 0, false}, {0, 0, 0, 0, true},  // pass-through
        {1, 0, 0, 2, false}, {1, 1, 0, 2, true},  // microphone
        {1, 0, 0, 3, false}, {1, 0, 1, 3, true},  // live translation
        {0, 1, 1, 7, false},                      // quit never changes
    };
    for (const Case& c : cases) {
        auto app = make_app(f, 3);
        app->cursor_inside = 1;
        app->interactive = c.interactive;
        app->sources.mic_open = c.mic;
        app->config.translate = c.translate;
        Canvas canvas(app.get());
        double to_accent = glyph_match(canvas, app.get(), c.k, accent);
        double to_text = glyph_match(canvas, app.get(), c.k, text);
        EXPECT_EQ(to_accent > to_text, c.accent) << "button " << c.k << " " << to_accent << " " << to_text;
    }
}

TEST(OverlayDraw, MoveGlyphDimsInPassThroughAndHoverShows) {
    Fonts f;
    auto strength = [&](int interactive, int hover) {
        auto app = make_app(f);
        app->cursor_inside = 1;
        app->interactive = interactive;
        app->hover_button = hover;
        Canvas canvas(app.get());
        int left = (int)((app->view_w - 220) * 0.5f + 6 + 26);
        int best = 0;
        for (int y = 13; y < 35; ++y)
            for (int x = left + 1; x < left + 23; ++x)
                best = std::max(best, Canvas::distance(canvas.at(x, y), canvas.at(left + 25, y)));
        return std::make_pair(best, canvas.at(left + 4, 14));
    };
    auto normal = strength(1, -1), dim = strength(0, -1), hovered = strength(1, 1);
    EXPECT_LT(dim.first * 2, normal.first);
    EXPECT_GT(Canvas::distance(hovered.second, normal.second), 15);  // the accent square behind it
}

// The bar's top edge carries a faint white line on a dark panel only: row 9 between the first and
// last buttons is lighter than the bar below it in a dark theme and not in a light one. The bar
// itself runs from a lighter top to the panel colour in a dark theme, from a darker top in a light one.
TEST(OverlayDraw, BarGradientAndHighlightLineFollowTheTheme) {
    struct Case {
        int theme;
        bool lighter;
    } cases[] = {{0, true}, {2, false}, {5, false}};
    Fonts f;
    for (const Case& c : cases) {
        auto app = make_app(f, c.theme);
        app->cursor_inside = 1;
        app->bar_fade = 1;
        Canvas canvas(app.get());
        for (int x : {265, 360, 455}) {  // the bar spans 250..470, the line 262..458
            Px line = canvas.at(x, 9), below = canvas.at(x, 11);
            int lift = line.r + line.g + line.b - (below.r + below.g + below.b);
            if (c.lighter)
                EXPECT_GT(lift, 15) << "theme " << c.theme << " x " << x;
            else  // only the gradient, which darkens toward the top
                EXPECT_LE(lift, 0) << "theme " << c.theme << " x " << x;
        }
        Px top = canvas.at(360, 11), bottom = canvas.at(360, 37);  // above and below the buttons
        int rise = top.r + top.g + top.b - (bottom.r + bottom.g + bottom.b);
        EXPECT_EQ(rise > 6, c.lighter) << "theme " << c.theme << " rise " << rise;
        EXPECT_EQ(rise < -6, !c.lighter) << "theme " << c.theme << " rise " << rise;
    }
}

TEST(OverlayDraw, OutlineUpToOpacity30) {
    Fonts f;
    for (int opacity : {30, 31}) {
        auto app = make_app(f, 0, opacity);
        app->config.orig_color = 0xFFFFFF;
        app->config.trans_color = 0xFFFFFF;
        add_line(app.get(), "Outlined text", 1);
        Canvas canvas(app.get());
        Px panel = canvas.at(26, 100);
        int darker = 0;
        for (int y = 46; y < 150; ++y)
            for (int x = 30; x < 500; ++x) {
                Px p = canvas.at(x, y);
                darker += p.r + p.g + p.b + 30 < panel.r + panel.g + panel.b;
            }
        EXPECT_EQ(darker > 0, opacity == 30) << "opacity " << opacity;
    }
}

TEST(OverlayDraw, MinimumWindowCutsATallNewestBlockAndHidesTallOlderOnes) {
    Fonts f;
    const char* tall = "a long sentence that wraps over several lines at the smallest window size of all";
    struct Case {
        const char* older;  // null: the newest line is the only one
        const char* newest;
        bool newest_tall;
    } cases[] = {
        {nullptr, "short", false},
        {nullptr, tall, true},  // its last lines show, nothing runs above the text area
        {tall, "short", false},
    };
    for (const Case& c : cases) {
        auto app = make_app(f);
        app->view_w = 360;
        app->view_h = 120;
        if (c.older) add_line(app.get(), c.older, 1);
        add_line(app.get(), c.newest, 1);
        Canvas canvas(app.get());
        ASSERT_EQ(app->layout_count, c.older ? 2 : 1);
        EXPECT_EQ(app->layout[0].block_h > 56, c.newest_tall);
        Px bg = canvas.at(60, 60);
        float top, h;
        newest_block(app.get(), &top, &h);
        EXPECT_GT(canvas.count_unlike(33, std::max(46, (int)top), 340, 102, bg), 0) << c.newest;
        EXPECT_EQ(canvas.count_unlike(33, 2, 340, 46, bg), 0) << c.newest;
        // A tall older block above the newest is not drawn at all.
        if (c.older) {
            EXPECT_EQ(canvas.count_unlike(33, 46, 340, (int)top - 2, bg), 0);
        }
    }
}

TEST(OverlayDraw, LongNewestLineWithTranslationShowsItsLastLines) {
    Fonts f;
    auto app = make_app(f);
    add_line(app.get(), "an older line", 1, "一行旧字幕");
    add_line(app.get(),
             "this is a very long sentence that the speaker goes on with for quite a while, so that at the "
             "default window size it wraps over several lines of the source font and, together with its "
             "translation below it, no longer fits into the text area of the overlay at all",
             1,
             "这是一个很长的句子，说话的人讲了很久很久，所以在默认的窗口大小下它会换成好几行，"
             "再加上下面的译文，整个字幕块就放不进字幕区域了");
    Canvas canvas(app.get());
    ASSERT_GE(app->layout_count, 1);
    ASSERT_GT(app->layout[0].block_h, 168 - 18 - 46);  // taller than the text area
    Px bg = canvas.at(26, 100);
    // The last lines of the translation sit at the bottom of the text area; nothing shows above it.
    EXPECT_GT(canvas.count_unlike(33, 110, 700, 150, bg), 100);
    EXPECT_EQ(canvas.count_unlike(33, 2, 700, 46, bg), 0);
}

TEST(OverlayDraw, TranslationBelowItsLineInTheSourceFont) {
    Fonts f;
    auto app = make_app(f);
    add_line(app.get(), "你好", 1, "hello");
    Canvas canvas(app.get());
    ASSERT_EQ(app->layout_count, 1);
    const LineLayout& l = app->layout[0];
    float w, text_h;
    kit_font_extents(f.orig, "你好", 667, &w, &text_h);
    EXPECT_FLOAT_EQ(l.text_h, text_h);
    EXPECT_GT(l.trans_h, 0);
    EXPECT_FLOAT_EQ(l.block_h, l.text_h + l.trans_h + 6);
}

namespace {
// Pixels of the source text (pure red) and of the translation (pure green) in rows y0..y1, on the
// black of an overlay without a panel.
struct Ink {
    int red, green;
};
Ink ink_in(const Canvas& c, int width, int y0, int y1) {
    Ink n{0, 0};
    for (int y = std::max(0, y0); y < y1; ++y)
        for (int x = 0; x < width; ++x) {
            Px p = c.at(x, y);
            n.red += p.r > 60 && p.g < 30;
            n.green += p.g > 60 && p.r < 30;
        }
    return n;
}
}  // namespace

// A block that does not fit whole shows whole lines only: the ink of what shows equals the ink of
// the same lines drawn where everything fits, and nothing lies above the text area.
TEST(OverlayDraw, ABlockThatDoesNotFitShowsWholeLinesAndTheSourcesLastLine) {
    Fonts f;
    const char* long_text =
        "this is a very long sentence that the speaker goes on with for quite a while, so that at the "
        "default window size it wraps over several lines of the source font";
    const char* long_trans =
        "这是一个很长的句子，说话的人讲了很久很久，所以在默认的窗口大小下它会换成好几行，"
        "再加上下面的译文，整个字幕块就放不进字幕区域了";
    struct Case {
        const char* what;
        const char* older;
        const char* older_trans;
        const char* newest;
        const char* newest_trans;
        int newest_final;
    } cases[] = {
        // A long line with a long translation: the source's last line stays at the top.
        {"long newest", nullptr, nullptr, long_text, long_trans, 1},
        // The sentence before a new partial keeps what of it fits.
        {"older kept", "the sentence before", "前一句的译文", "and now", "", 0},
        {"older long", long_text, "", "next", "", 0},
    };
    for (const Case& c : cases) {
        auto small = make_app(f, 0, 0), tall = make_app(f, 0, 0);
        tall->view_h = 1200;
        for (Overlay* app : {small.get(), tall.get()}) {
            app->config.orig_color = 0xFF0000;
            app->config.trans_color = 0x00FF00;
            if (c.older) add_line(app, c.older, 1, c.older_trans);
            add_line(app, c.newest, c.newest_final, c.newest_trans);
        }
        Canvas cut(small.get()), whole(tall.get());
        int w = (int)small->view_w;
        EXPECT_EQ(ink_in(cut, w, 0, 46).red + ink_in(cut, w, 0, 46).green, 0) << c.what;
        // The block that is cut: the newest when it is taller than the area, else the older one.
        int k = small->layout[0].block_h > 168 - 18 - 46 ? 0 : 1;
        ASSERT_LT(k, tall->layout_count) << c.what;
        const LineLayout& l = tall->layout[k];
        float block_bottom = 1200 - 18;
        for (int i = 0; i < k; ++i) block_bottom -= tall->layout[i].block_h + 14;
        float text_top = block_bottom - l.block_h;
        // Ink of the source's and the translation's lines where the block shows whole.
        auto bands = [&](const KitFont* font, const char* text, float top, bool green, std::vector<int>* out) {
            float b[64];
            int n = kit_font_line_bottoms(font, text, w - 53, b, 64);
            for (int i = 0; i < n; ++i) {
                Ink ink = ink_in(whole, w, (int)(top + (i ? b[i - 1] : 0)), (int)(top + b[i]));
                out->push_back(green ? ink.green : ink.red);
            }
        };
        std::vector<int> text_lines, trans_lines;
        bands(l.trans_h > 0 ? f.orig : f.trans, l.text, text_top, false, &text_lines);
        if (l.trans_h > 0) bands(f.trans, l.translation, text_top + l.text_h + 6, true, &trans_lines);
        float newer_top = 168 - 18;
        for (int i = 0; i < k; ++i) newer_top -= small->layout[i].block_h + 14;
        Ink shown = ink_in(cut, w, 46, (int)newer_top + 7);
        ASSERT_GT(shown.red + shown.green, 0) << c.what << ": nothing of the cut block shows";
        // What shows is some last lines of the source and some first or last lines of the
        // translation, each line whole.
        auto sums_of = [](const std::vector<int>& v, int want, bool from_end_too) {
            int n = (int)v.size();
            for (int j = 0; j <= n; ++j) {
                int head = 0, tail = 0;
                for (int i = 0; i < j; ++i) head += v[i], tail += v[n - 1 - i];
                if (std::abs(tail - want) * 20 <= want + 20) return true;
                if (from_end_too && std::abs(head - want) * 20 <= want + 20) return true;
            }
            return false;
        };
        EXPECT_TRUE(sums_of(text_lines, shown.red, false)) << c.what << ": a source line is cut (" << shown.red << ")";
        EXPECT_TRUE(sums_of(trans_lines, shown.green, true)) << c.what << ": a line is cut (" << shown.green << ")";
        if (k == 0) {
            EXPECT_GT(shown.red, 0) << c.what << ": the source's last line is not shown";
        }
        if (l.trans_h > 0) {
            EXPECT_GT(shown.green, 0) << c.what;
        }
    }
}

// The wheel moves by whole lines: each step puts the next older line at the text area's bottom,
// it stops at the oldest, steps back return line by line, and a click on the history goes live.
TEST(OverlayDraw, WheelScrollsByLinesAndStopsAtTheOldest) {
    Fonts f;
    auto app = make_app(f, 0, 0);
    app->config.orig_color = 0xFF0000;
    app->config.trans_color = 0x00FF00;
    add_line(app.get(), "oldest", 1, "最旧的一句");
    add_line(app.get(), "the middle one", 1, "");
    add_line(app.get(), "newest", 1, "最新的一句");
    Canvas live(app.get());
    float h[3] = {app->layout[0].block_h, app->layout[1].block_h, app->layout[2].block_h};
    struct Step {
        int steps;
        float offset;
    } steps[] = {{1, h[0] + 14}, {1, h[0] + h[1] + 28}, {5, h[0] + h[1] + 28}, {-1, h[0] + 14}};
    for (const Step& s : steps) {
        overlay_on_wheel(app.get(), s.steps);
        EXPECT_FLOAT_EQ(app->scroll_offset, s.offset) << s.steps;
    }
    // Back at the oldest line: it sits at the bottom of the text area, not a blank panel.
    overlay_on_wheel(app.get(), 3);
    Canvas scrolled(app.get());
    int w = (int)app->view_w;
    Ink bottom = ink_in(scrolled, w, (int)(150 - h[2]), 150);
    EXPECT_GT(bottom.red, 0);
    EXPECT_GT(bottom.green, 0);
    KitMouseEvent click{};
    click.button = kKitButtonLeft;
    click.x = 300;
    click.y = 100;
    overlay_on_press(app.get(), &click);
    EXPECT_EQ(app->scroll_offset, 0.0f);
}

// A notice sits at the foot on the left, in the accent colour, clear of the level meter, and is
// cut to the room it has in the narrowest window.
TEST(OverlayDraw, NoticeAtTheFootClearOfTheMeter) {
    Fonts f;
    for (float width : {720.0f, 360.0f}) {
        auto app = make_app(f);
        app->view_w = width;
        Px bg = Canvas(app.get()).at(40, 160);
        app->notice = "设置与转写无法保存（程序文件夹不可写）";
        Canvas canvas(app.get());
        int x1 = 0, near_accent = 0;
        // Above the panel's bottom border, left of the meter (it starts at width - 140).
        for (int y = 168 - 18; y < 166; ++y)
            for (int x = 4; x < (int)width - 140; ++x) {
                if (Canvas::distance(canvas.at(x, y), bg) <= 20) continue;
                x1 = std::max(x1, x);
                near_accent += Canvas::distance(canvas.at(x, y), rgb(theme_color(0, kThemeAccent))) < 40;
            }
        EXPECT_GT(near_accent, 20) << width;
        EXPECT_LE(x1, width - 150) << width;
        EXPECT_GT(canvas.count_unlike(33, 46, (int)width - 150, 168 - 18, bg, 20), 0) << "the hint still shows";
    }
}

// In English the hints are drawn whole in a dark and a light theme: the ink is as wide as the
// widest line measured with the hint's font (not wrapped, not cut) and stays inside the text area.
TEST(OverlayDraw, EnglishHintsAreDrawnWholeInADarkAndALightTheme) {
    Fonts f;
    ui_set_lang(kUiLangEn);
    for (int theme : {0, 2})
        for (UiText id : {kUiHintWaiting, kUiHintNoSystemSound, kUiHintNotStarted, kUiHintNoAppSound}) {
            auto app = make_app(f, theme);
            snprintf(app->hint, sizeof app->hint, ui_text(id), "Google Chrome");
            Canvas canvas(app.get());
            Px bg = canvas.at(60, 20);
            int x0 = 720, x1 = 0;
            for (int y = 20; y < 150; ++y)
                for (int x = 2; x < 718; ++x)
                    if (Canvas::distance(canvas.at(x, y), bg) > 20) x0 = std::min(x0, x), x1 = std::max(x1, x);
            float widest = 0;
            for (const char *line = app->hint, *end; *line; line = *end ? end + 1 : end) {
                end = strchr(line, '\n');
                if (!end) end = line + strlen(line);
                float w = 0, h = 0;
                kit_font_extents(f.small, std::string(line, end).c_str(), -1, &w, &h);
                widest = std::max(widest, w);
            }
            SCOPED_TRACE(app->hint);
            // A line wrapped or cut would lose a word or more; Wine's text measures up to about
            // 8 px wider than its ink (its letters' side bearings), Pango's within 4.
            EXPECT_NEAR(x1 - x0 + 1, widest, running_under_wine() ? 10 : 4) << "theme " << theme;
            EXPECT_GE(x0, 33);
            EXPECT_LE(x1, 720 - 20);
        }
    ui_set_lang(kUiLangZh);
}
