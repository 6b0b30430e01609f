// Hit tests and window geometry of the overlay.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "overlay/overlay.h"

namespace {
// Starts from a value-initialised Overlay with the defaults applied and sets no fonts or config,
// so these tests use geometry and bar state without drawing.
std::unique_ptr<Overlay> make_app() {
    auto app = std::make_unique<Overlay>();
    overlay_defaults(app.get());
    return app;
}
}  // namespace

// Buttons are 24 px wide at a 26 px pitch with both edges inclusive: button 0 covers 256 to 280
// and button 1 starts at 282. Button 7 starts at 256 + 182 = 438 and ends at 462. Vertically 8 and
// 40 both hit, and a fade of 0.3 is the first that does.
TEST(BarHitTest, ButtonsAndTheirGaps) {
    auto app = make_app();  // 720 wide: bar from 250, first button from 256
    struct Case {
        float x, y, fade;
        int k;
    } cases[] = {
        {256, 24, 1, 0},
        {280, 24, 1, 0},  // first button, both edges
        {281, 24, 1, -1},
        {281.9f, 24, 1, -1},  // the 2-px gap
        {282, 24, 1, 1},
        {256 + 26 * 7 + 24, 24, 1, 7},
        {256 + 26 * 7 + 25, 24, 1, -1},  // right of the last button
        {260, 7.9f, 1, -1},
        {260, 8, 1, 0},
        {260, 40, 1, 0},
        {260, 40.1f, 1, -1},
        {260, 24, 0.29f, -1},
        {260, 24, 0.3f, 0},
    };
    // One overlay serves all the cases, so the fade has to be set before each call.
    for (const Case& c : cases) {
        app->bar_fade = c.fade;
        EXPECT_EQ(bar_hit_test(app.get(), c.x, c.y), c.k) << c.x << "," << c.y << " fade " << c.fade;
    }
}

// The left band includes x = 6, while the right one begins at 720 - 6 = 714 and the bottom one at
// 168 - 6 = 162. A point in two bands at once gives the corner.
TEST(Edges, SixPixelBandsAndCorners) {
    struct Case {
        int x, y, edge;
    } cases[] = {
        {6, 80, kEdgeLeft},        {7, 80, kEdgeNone},           {714, 80, kEdgeRight}, {713, 80, kEdgeNone},
        {300, 6, kEdgeTop},        {300, 162, kEdgeBottom},      {0, 0, kEdgeTopLeft},  {719, 0, kEdgeTopRight},
        {0, 167, kEdgeBottomLeft}, {719, 167, kEdgeBottomRight},
    };
    for (const Case& c : cases) EXPECT_EQ(overlay_edge_at(c.x, c.y, 720, 168), c.edge) << c.x << "," << c.y;
}

TEST(Edges, BarZone) {
    EXPECT_TRUE(overlay_in_bar_zone(250, 4, 720));
    EXPECT_TRUE(overlay_in_bar_zone(470, 44, 720));
    EXPECT_FALSE(overlay_in_bar_zone(249, 20, 720));
    EXPECT_FALSE(overlay_in_bar_zone(300, 45, 720));
    // A float division would give 70.5 and leave x = 70 outside.
    EXPECT_TRUE(overlay_in_bar_zone(70, 20, 361));  // (361 - 220) / 2 = 70 in integers
}

// The edge opposite the dragged one stays put, even at the 360 x 120 minimum. Dragging left by 500
// would leave a width of 220, so it becomes 360 and x becomes 820 - 360 = 460, not 600.
TEST(Resize, EachEdgeStopsAtTheMinimum) {
    const KitRect start = {100, 200, 720, 168};
    struct Case {
        int edge, dx, dy;
        KitRect want;
    } cases[] = {
        {kEdgeLeft, 50, 0, {150, 200, 670, 168}},
        {kEdgeLeft, 500, 0, {460, 200, 360, 168}},  // right edge stays at 820
        {kEdgeRight, -500, 0, {100, 200, 360, 168}},
        {kEdgeTop, 0, 100, {100, 248, 720, 120}},  // bottom edge stays at 368
        {kEdgeBottom, 0, -100, {100, 200, 720, 120}},
        {kEdgeTopLeft, 400, 100, {460, 248, 360, 120}},
        {kEdgeBottomRight, -400, -100, {100, 200, 360, 120}},
        {kEdgeTopRight, 30, -40, {100, 160, 750, 208}},
        {kEdgeBottomLeft, -30, 40, {70, 200, 750, 208}},
    };
    // Each result is computed from the same start rectangle, so the offsets are totals and do not
    // accumulate.
    for (const Case& c : cases) {
        KitRect r = overlay_resize_rect(&start, c.edge, c.dx, c.dy);
        EXPECT_EQ(r.x, c.want.x) << "edge " << c.edge;
        EXPECT_EQ(r.y, c.want.y) << "edge " << c.edge;
        EXPECT_EQ(r.width, c.want.width) << "edge " << c.edge;
        EXPECT_EQ(r.height, c.want.height) << "edge " << c.edge;
    }
}

// The source list of the menu and the source button: the two system choices, each application
// playing, and the chosen one while it is silent, with the one in use ticked.
TEST(SourceChoices, ListAndTick) {
    const SoundingApp ab[] = {{101, "A"}, {102, "B"}};
    struct Case {
        int mode;
        const char* chosen;
        int count;
        std::vector<std::string> labels;
        int current;  // index of the ticked entry
    } cases[] = {
        {0, "", 2, {"系统声音", "系统声音 + 麦克风", "仅：A", "仅：B"}, 0},
        {1, "A", 2, {"系统声音", "系统声音 + 麦克风", "仅：A", "仅：B"}, 1},
        {2, "B", 2, {"系统声音", "系统声音 + 麦克风", "仅：A", "仅：B"}, 3},
        {2, "pacat", 2, {"系统声音", "系统声音 + 麦克风", "仅：A", "仅：B", "仅：pacat（未在播放）"}, 4},
        {2, "pacat", 0, {"系统声音", "系统声音 + 麦克风", "仅：pacat（未在播放）"}, 2},
        {7, "", 0, {"系统声音", "系统声音 + 麦克风"}, 0},  // an unknown mode opens system sound
    };
    for (const Case& c : cases) {
        SourceChoice out[8];
        int n = overlay_source_choices(c.mode, c.chosen, ab, c.count, out, 8);
        ASSERT_EQ(n, (int)c.labels.size()) << c.mode << " " << c.chosen;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i].label, c.labels[i]);
            EXPECT_EQ(out[i].current, i == c.current) << out[i].label;
            EXPECT_EQ(out[i].mode, i == 0 ? 0 : i == 1 ? 1 : 2) << out[i].label;
        }
        if (n > 2) {
            EXPECT_STREQ(out[2].app, c.count ? "A" : c.chosen);
        }
    }
}

// What the menu and the source button's tip call the source, honest about a stand-in.
TEST(SourceChoices, LabelSaysWhenSystemSoundStandsIn) {
    Overlay o{};
    o.sources.mode = 2;
    snprintf(o.sources.app, sizeof o.sources.app, "pacat");
    char out[160];
    overlay_source_label(&o, 0, out, sizeof out);
    EXPECT_STREQ(out, "仅：pacat");
    overlay_source_label(&o, 1, out, sizeof out);
    EXPECT_STREQ(out, "仅：pacat（未在播放，正在识别系统声音）");
    o.sources.mode = 1;
    overlay_source_label(&o, 1, out, sizeof out);
    EXPECT_STREQ(out, "系统声音 + 麦克风");
}

TEST(FitRect, TheWholeWindowLandsInAWorkArea) {
    const KitRect primary{0, 0, 1920, 1040};
    const KitRect two[] = {primary, {1920, 0, 1280, 1024}};
    const KitRect small{0, 0, 1280, 800};
    struct Case {
        KitRect saved;
        const KitRect* areas;
        int monitors;
        KitRect expect;
    } cases[] = {
        {{100, 800, 720, 168}, two, 1, {100, 800, 720, 168}},     // on screen
        {{2400, 500, 720, 168}, two, 2, {2400, 500, 720, 168}},   // on the second monitor
        {{2400, 500, 720, 168}, two, 1, {1200, 500, 720, 168}},   // that monitor is gone
        {{1800, 500, 720, 168}, two, 2, {1920, 500, 720, 168}},   // astride both: into the one with more
        {{-700, 100, 720, 168}, two, 1, {0, 100, 720, 168}},      // hanging off the left
        {{-672, 100, 720, 168}, two, 1, {0, 100, 720, 168}},      // partly off: brought in whole
        {{100, 5000, 720, 168}, two, 1, {100, 872, 720, 168}},    // below a smaller screen
        {{5000, 5000, 2500, 1200}, two, 1, {0, 0, 1920, 1040}},   // larger than the area: shrunk into it
        {{900, 700, 3000, 1500}, &small, 1, {0, 0, 1280, 800}},   // a big window saved on a bigger screen
        {{280, 608, 720, 300}, &small, 1, {280, 500, 720, 300}},  // the default place of a tall window
        {{100, 100, 200, 50}, &small, 1, {100, 100, 360, 120}},   // never below the minimum size
    };
    for (const Case& c : cases) {
        KitRect r = overlay_fit_rect(&c.saved, c.areas, c.monitors, c.areas);
        EXPECT_EQ(r.x, c.expect.x) << c.saved.x << "," << c.saved.y;
        EXPECT_EQ(r.y, c.expect.y) << c.saved.x << "," << c.saved.y;
        EXPECT_EQ(r.width, c.expect.width) << c.saved.x << "," << c.saved.y;
        EXPECT_EQ(r.height, c.expect.height) << c.saved.x << "," << c.saved.y;
    }
}

// The "A" button goes up from the size in use, one chosen in the font dialog included.
TEST(FontPreset, NextIsUpFromTheSizeInUse) {
    struct Case {
        int orig_size, next;
    } cases[] = {{15, 2}, {18, 0}, {13, 1}, {14, 1}, {20, 0}, {11, 0}};
    for (const Case& c : cases) EXPECT_EQ(overlay_next_font_preset(c.orig_size), c.next) << c.orig_size;
}
