// Offscreen drawing: what the overlay relies on, rendered without a display.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "kit/kit.h"
#include "support/test_support.h"

namespace {

// The stride counts 32-bit pixels, not bytes, and may exceed the width, so rows are reached
// through it. Coordinates are not checked, so the caller must stay within the image.
uint32_t pixel(const KitImage* image, int x, int y) {
    int stride = 0;
    const uint32_t* px = kit_image_pixels(image, &stride);
    return px[y * stride + x];
}
// Pixels are laid out as 0xAARRGGBB, so shift 24 gives alpha, 16 red, 8 green and 0 blue. For
// 0x80050A0F, a shift of 16 gives 5.
int channel(uint32_t px, int shift) { return (int)((px >> shift) & 255); }

// Owns an image and the drawing open on it. The image must be declared before the drawing, because
// members are initialised in declaration order and kit_draw_begin needs the finished image. A copy
// would share both pointers and release them twice, so pass it by reference or pointer.
struct Canvas {
    KitImage* image;
    KitDraw* draw;
    Canvas(int w, int h) : image(kit_image_create(w, h)), draw(kit_draw_begin(image)) {}
    // Call this before reading pixels, so that the drawing is finished when they are read.
    void end() { kit_draw_end(&draw); }
    // Ends the drawing before its image goes. After an explicit end() this is the second
    // kit_draw_end through the same pointer, so that function has to accept a drawing that has
    // already ended.
    ~Canvas() {
        kit_draw_end(&draw);
        kit_image_destroy(&image);
    }
};

TEST(KitDraw, VerticalGradientRunsFromTopToBottomColour) {
    Canvas c(40, 100);
    KitColor colors[] = {kit_color(200, 0, 0, 255), kit_color(0, 0, 200, 255)};
    // Null stops spread the colours evenly along the axis from (0, 0) to (0, 100).
    kit_draw_fill_linear(c.draw, colors, nullptr, 2, 0, 0, 0, 100);
    kit_draw_rect(c.draw, kKitFill, 0, 0, 40, 100);
    c.end();
    uint32_t top = pixel(c.image, 20, 0), mid = pixel(c.image, 20, 50), bottom = pixel(c.image, 20, 99);
    EXPECT_GE(channel(top, 16), 195);
    EXPECT_LE(channel(top, 0), 5);
    // Row 50 has its centre at 50.5, so it is 0.505 along the axis: red is about 200 * 0.495 = 99
    // and blue about 101. The tolerance covers this half pixel and rounding.
    EXPECT_NEAR(channel(mid, 16), 100, 4);
    EXPECT_NEAR(channel(mid, 0), 100, 4);
    EXPECT_LE(channel(bottom, 16), 5);
    EXPECT_GE(channel(bottom, 0), 195);
}

TEST(KitDraw, GradientStopsAndEndsHoldTheirColours) {
    // Red at 20, green a quarter of the way to 80, blue at 80; beyond the ends the end colours go on.
    Canvas c(10, 100);
    KitColor colors[] = {kit_color(255, 0, 0, 255), kit_color(0, 255, 0, 255), kit_color(0, 0, 255, 255)};
    // Stops are fractions of the axis, not pixels: the axis runs from y 20 to y 80, so 0.25 falls
    // at 20 + 0.25 * 60 = 35.
    const float stops[] = {0, 0.25f, 1};
    kit_draw_fill_linear(c.draw, colors, stops, 3, 0, 20, 0, 80);
    kit_draw_rect(c.draw, kKitFill, 0, 0, 10, 100);
    c.end();
    // Rows 2 and 97 lie well outside the axis, 19 is the last row before it starts and 80 the
    // first one past its end. Row 35 is sampled at 35.5, where a little blue has already come in,
    // hence the tolerance of 8.
    struct Case {
        int y;
        int r, g, b;
    } cases[] = {{2, 255, 0, 0}, {19, 255, 0, 0}, {35, 0, 255, 0}, {80, 0, 0, 255}, {97, 0, 0, 255}};
    for (const Case& k : cases) {
        uint32_t p = pixel(c.image, 5, k.y);
        EXPECT_NEAR(channel(p, 16), k.r, 8) << k.y;
        EXPECT_NEAR(channel(p, 8), k.g, 8) << k.y;
        EXPECT_NEAR(channel(p, 0), k.b, 8) << k.y;
    }
    // A gradient that ends far above the image, reached through a shift, is its last colour there.
    Canvas far(10, 100);
    // The shift moves both the gradient and the rectangle: the gradient's end at -7000 lands at
    // -4000 in the image, and the rectangle at -3000 lands on row 0 and covers the canvas.
    kit_draw_shift(far.draw, 0, 3000);
    kit_draw_fill_linear(far.draw, colors, stops, 3, 0, -8000, 0, -7000);
    kit_draw_rect(far.draw, kKitFill, 0, -3000, 10, 100);
    far.end();
    for (int y : {0, 50, 99}) EXPECT_GE(channel(pixel(far.image, 5, y), 0), 247) << y;
}

TEST(KitDraw, ClearReplacesPixelsAlphaIncluded) {
    Canvas c(8, 8);
    kit_draw_clear(c.draw, kit_color(255, 255, 255, 255));
    kit_draw_clear(c.draw, kit_color(10, 20, 30, 128));  // not blended over the white
    c.end();
    uint32_t p = pixel(c.image, 3, 3);
    EXPECT_EQ(channel(p, 24), 128);
    // Colour channels are stored multiplied by alpha: 10 * 128 / 255 is about 5, and likewise 20
    // gives 10 and 30 gives 15. Blending over the white would have left alpha at 255.
    EXPECT_NEAR(channel(p, 16), 5, 1);  // premultiplied
    EXPECT_NEAR(channel(p, 8), 10, 1);
    EXPECT_NEAR(channel(p, 0), 15, 1);
}

TEST(KitDraw, RoundedRectangleLeavesCornersEmpty) {
    Canvas c(60, 40);
    kit_draw_fill_color(c.draw, kit_color(255, 255, 255, 255));
    kit_draw_rrect(c.draw, kKitFill, 0, 0, 60, 40, 12);
    c.end();
    // The corner arc is centred at (12, 12) with radius 12. The centre of pixel (0, 0) is about
    // 16.3 away from there, far enough that not even antialiasing touches it.
    EXPECT_EQ(pixel(c.image, 0, 0), 0u);  // outside the corner arc
    EXPECT_EQ(pixel(c.image, 59, 39), 0u);
    EXPECT_EQ(pixel(c.image, 30, 20), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(c.image, 12, 0), 0xFFFFFFFFu);  // straight edge starts after the radius
}

TEST(KitDraw, ShapesStrokeAndFill) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer, so a row can carry its own
        // drawing call. Each one gets a drawing whose colours and line width are already set.
        void (*draw)(KitDraw*);
        int x, y;
        bool painted;
    } cases[] = {
        {"filled circle centre", [](KitDraw* d) { kit_draw_circle(d, kKitFill, 20, 20, 8); }, 20, 20, true},
        {"stroked circle centre", [](KitDraw* d) { kit_draw_circle(d, kKitStroke, 20, 20, 8); }, 20, 20, false},
        {"stroked circle rim", [](KitDraw* d) { kit_draw_circle(d, kKitStroke, 20, 20, 8); }, 28, 20, true},
        {"polygon inside",
         [](KitDraw* d) {
             // Corners as x, y pairs; the count passed below is of points, not floats. At y 15 the
             // triangle spans x 10 to 30, so (20, 15) is inside.
             const float xy[] = {5, 5, 35, 5, 20, 35};
             kit_draw_polygon(d, kKitFill, xy, 3);
         },
         20, 15, true},
        {"polygon outside",
         [](KitDraw* d) {
             // The same triangle has narrowed to x 17.5 to 22.5 at y 30, so (5, 30) is outside
             // although it lies within the bounding box.
             const float xy[] = {5, 5, 35, 5, 20, 35};
             kit_draw_polygon(d, kKitFill, xy, 3);
         },
         5, 30, false},
        {"line", [](KitDraw* d) { kit_draw_line(d, 0, 20.5f, 40, 20.5f); }, 10, 20, true},
    };
    for (const Case& k : cases) {
        Canvas c(40, 40);
        // Fill and line get the same colour, so a case can fail only by its shape and not by which
        // of the two colours it used.
        kit_draw_fill_color(c.draw, kit_color(0, 255, 0, 255));
        kit_draw_line_color(c.draw, kit_color(0, 255, 0, 255));
        // Width 2 makes the stroked circle cover radii 7 to 9, which takes in the rim pixel (28,
        // 20) and leaves the centre empty.
        kit_draw_line_width(c.draw, 2);
        k.draw(c.draw);
        c.end();
        // More than half opaque counts as painted, so antialiased edges need not match exactly.
        EXPECT_EQ(channel(pixel(c.image, k.x, k.y), 24) > 128, k.painted) << k.name;
    }
}

TEST(KitDraw, RoundCapsReachPastALinesEnds) {
    for (int round : {0, 1}) {
        Canvas c(40, 40);
        kit_draw_line_color(c.draw, kit_color(255, 255, 255, 255));
        // Half the width, 4 px, is how far a round cap reaches: from x 6 to 34 for a line from 10
        // to 30. Without caps the line stops at its end points, so columns 7 and 32 tell the two
        // apart.
        kit_draw_line_width(c.draw, 8);
        kit_draw_line_round_caps(c.draw, round);
        kit_draw_line(c.draw, 10, 20, 30, 20);
        c.end();
        EXPECT_EQ(channel(pixel(c.image, 20, 20), 24), 255) << round;
        EXPECT_EQ(channel(pixel(c.image, 7, 20), 24) > 128, round == 1) << round;  // 3 px before the start
        EXPECT_EQ(channel(pixel(c.image, 32, 20), 24) > 128, round == 1) << round;
    }
}

TEST(KitDraw, TextIsMeasuredWithinAWidth) {
    KitFont* font = kit_font_system(16, kKitFontRegular);
    const char* text = "好好好好好好好好好好好好好好好好好好好好 hello world hello world";
    float one_w = 0, one_h = 0, wrap_w = 0, wrap_h = 0;
    // A width of -1 means no limit, which gives the height of a single line to compare the wrapped
    // block with.
    kit_font_extents(font, text, -1, &one_w, &one_h);
    kit_font_extents(font, text, 120, &wrap_w, &wrap_h);
    EXPECT_GT(one_w, 120);
    EXPECT_LE(wrap_w, 120);
    EXPECT_GE(wrap_h, one_h * 3);  // wrapped into several lines
    float bold_w = 0;
    KitFont* bold = kit_font_system(16, kKitFontBold);
    kit_font_extents(bold, "hello world", -1, &bold_w, nullptr);
    float reg_w = 0;
    kit_font_extents(font, "hello world", -1, &reg_w, nullptr);
    EXPECT_GT(bold_w, reg_w);

    // The drawn text stays within the block the measurement gave.
    Canvas c(200, 200);
    kit_draw_font(c.draw, font);
    kit_draw_text_color(c.draw, kit_color(255, 255, 255, 255));
    // The drawing keeps its own wrap width, and it must match the 120 passed to the measurement
    // for the two blocks to be comparable.
    kit_draw_text_width(c.draw, 120);
    kit_draw_text(c.draw, text, 10, 10);
    c.end();
    int stride = 0;
    const uint32_t* px = kit_image_pixels(c.image, &stride);
    // Starting from -1 lets an empty drawing fail the lower bound on max_x below instead of
    // passing the upper bounds.
    int max_x = -1, max_y = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            if (px[y * stride + x] >> 24) {
                max_x = std::max(max_x, x);
                max_y = std::max(max_y, y);
            }
    EXPECT_GT(max_x, 60);
    EXPECT_LE(max_x, 10 + 120);
    // The block starts at y 10. The cast drops the fraction of the height, and the extra 1 makes
    // up for it.
    EXPECT_LE(max_y, 10 + (int)wrap_h + 1);
    kit_font_destroy(&font);
    kit_font_destroy(&bold);
    EXPECT_EQ(font, nullptr);
}

// Where lines break, as the overlay counts them: at spaces (a word that does not fit moves to the
// next line whole), between any two Chinese characters, inside a word only when it alone is wider
// than the line, and at every line break.
TEST(KitFont, LinesBreakAtSpacesBetweenChineseCharactersAndAtLineBreaks) {
    KitFont* font = kit_font_system(16, kKitFontRegular);
    // Width of the text on one line. The cases are given as texts rather than pixels so that they
    // hold whatever the installed font's letter widths are.
    auto width_of = [&](const char* text) {
        float w = 0;
        kit_font_extents(font, text, -1, &w, nullptr);
        return w;
    };
    struct Case {
        const char* text;
        const char* fits;  // the block width is this text's width (null: one line, no width)
        int lines;
        const char* widest;  // no line is wider than this text (null: not checked)
    } cases[] = {
        {"hello world", "hello world", 1, nullptr},
        {"hello hello", "hello hel", 2, "hello "},  // not "hello hel" + "lo"
        {"abcdefghijklmnop", "abcdefghijkl", 2, nullptr},
        {"好好好好好好", "好好好", 2, nullptr},
        {"好好好好好好好", "好好好", 3, nullptr},
        {"好好ab", "好好a", 2, "好好"},  // not "好好a" + "b"
        {"a\nb", nullptr, 2, nullptr},
        {"a\n\na", "a", 3, nullptr},
        {"", nullptr, 0, nullptr},
    };
    for (const Case& k : cases) {
        // The half pixel keeps rounding from pushing a text out of a block made exactly as wide as
        // that text.
        float width = k.fits ? width_of(k.fits) + 0.5f : -1;
        // Eight entries are plenty, as the longest case has three lines. The loop below reads one
        // entry per reported line, so a case with more than eight lines needs a larger array.
        float bottoms[8] = {}, w = 0, h = 0;
        int n = kit_font_line_bottoms(font, k.text, width, bottoms, 8);
        kit_font_extents(font, k.text, width, &w, &h);
        EXPECT_EQ(n, k.lines) << k.text << " in " << width;
        if (k.fits) EXPECT_LE(w, width) << k.text;
        if (k.widest) EXPECT_LE(w, width_of(k.widest) + 0.5f) << k.text;
        // Bottoms are measured from the top of the block and must strictly increase, which holds
        // for the empty middle line of "a\n\na" too. Empty text has no lines and skips this loop.
        for (int i = 0; i < n; ++i) EXPECT_GT(bottoms[i], i > 0 ? bottoms[i - 1] : 0) << k.text << " line " << i;
        if (n > 0) EXPECT_NEAR(bottoms[n - 1], h, 0.01) << k.text;  // the last line ends the block
    }
    kit_font_destroy(&font);
}

TEST(KitDraw, ClipLimitsDrawingUntilUnclipped) {
    Canvas c(40, 40);
    // The clip takes x, y, width and height, so it lets through 10..20 in both directions. The
    // rectangle drawn under it is larger and survives only there.
    kit_draw_clip(c.draw, 10, 10, 10, 10);
    kit_draw_fill_color(c.draw, kit_color(255, 255, 255, 255));
    kit_draw_rect(c.draw, kKitFill, 0, 0, 40, 20);
    kit_draw_unclip(c.draw);
    // The fill colour was set inside the clip and still applies here: unclipping does not bring
    // back the earlier colour.
    kit_draw_rect(c.draw, kKitFill, 0, 30, 40, 10);
    c.end();
    struct Case {
        int x, y;
        bool drawn;
    } cases[] = {{15, 15, true}, {5, 15, false}, {25, 15, false}, {15, 5, false}, {5, 35, true}, {35, 35, true}};
    for (const Case& k : cases) EXPECT_EQ(pixel(c.image, k.x, k.y) >> 24 == 255, k.drawn) << k.x << "," << k.y;
}

TEST(KitDraw, ShiftEndsWithItsClip) {
    Canvas c(40, 40);
    kit_draw_fill_color(c.draw, kit_color(255, 255, 255, 255));
    kit_draw_clip(c.draw, 0, 0, 40, 40);
    kit_draw_shift(c.draw, 20, 10);
    kit_draw_clip(c.draw, 0, 0, 10, 10);  // inner clip in shifted coordinates: 20..30 x 10..20
    // With the shift this covers 15..45 x 5..35, so it overlaps the inner clip on all four sides.
    // The cases at (18, 15), (32, 15), (25, 8) and (25, 22) probe one side each.
    kit_draw_rect(c.draw, kKitFill, -5, -5, 30, 30);
    kit_draw_unclip(c.draw);
    kit_draw_rect(c.draw, kKitFill, 0, 20, 4, 4);  // still shifted: 20..24 x 30..34
    kit_draw_unclip(c.draw);
    kit_draw_rect(c.draw, kKitFill, 0, 0, 4, 4);  // the shift ended with its clip
    c.end();
    // (2, 22) would be painted if the inner unclip had already dropped the shift, and (2, 2) would
    // stay empty if the outer unclip had kept it.
    struct Case {
        int x, y;
        bool drawn;
    } cases[] = {{25, 15, true}, {18, 15, false}, {32, 15, false}, {25, 8, false}, {25, 22, false},
                 {22, 32, true}, {2, 22, false},  {2, 2, true},    {22, 2, false}};
    for (const Case& k : cases) EXPECT_EQ(pixel(c.image, k.x, k.y) >> 24 == 255, k.drawn) << k.x << "," << k.y;
}

TEST(KitDraw, EllipsisKeepsALongTextToOneLineWithinItsWidth) {
    KitFont* font = kit_font_system(16, kKitFontRegular);
    struct Case {
        const char* text;
        bool fits;
    } cases[] = {
        {"short", true},
        {"/a/program/folder/with/a/rather/long/name/好好好好好好好好/models", false},
    };
    for (const Case& k : cases) {
        // The same text drawn with the ellipsis fit in a block 120 wide, and freely on one line.
        Canvas fit(240, 60), free(240, 60);
        // Both canvases get the same font, colour and position, so that any difference between
        // their pixels comes from the text fit and width alone.
        for (Canvas* c : {&fit, &free}) {
            kit_draw_font(c->draw, font);
            kit_draw_text_color(c->draw, kit_color(255, 255, 255, 255));
            kit_draw_text_fit(c->draw, c == &fit ? kKitEllipsis : kKitWrap);
            kit_draw_text_width(c->draw, c == &fit ? 120 : -1);
        }
        float fit_w = 0, fit_h = 0, one_w = 0, one_h = 0;
        // Measured through the drawing, since the fit mode and width are set there; the font's own
        // measurement gives the unlimited single line to compare with.
        kit_draw_text_extents(fit.draw, k.text, &fit_w, &fit_h);
        kit_font_extents(font, k.text, -1, &one_w, &one_h);
        EXPECT_LE(fit_w, 120) << k.text;
        EXPECT_LE(fit_h, one_h) << k.text;  // one line, never wrapped
        kit_draw_text(fit.draw, k.text, 10, 10);
        kit_draw_text(free.draw, k.text, 10, 10);
        fit.end();
        free.end();
        int max_x = -1, differ = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 240; ++x) {
                uint32_t p = pixel(fit.image, x, y);
                if (p >> 24) max_x = std::max(max_x, x);
                // Counts the pixels in which the two canvases differ. Zero means the ellipsis mode
                // changed nothing; the long text must give more than zero because it was
                // shortened.
                differ += p != pixel(free.image, x, y);
            }
        EXPECT_GT(max_x, 10) << k.text;
        EXPECT_LE(max_x, 10 + 120) << k.text;
        EXPECT_EQ(differ == 0, k.fits) << k.text;  // a text that fits is drawn as it is
    }
    kit_font_destroy(&font);
}

TEST(KitDraw, CentredTextSitsAroundItsAnchor) {
    KitFont* font = kit_font_system(20, kKitFontRegular);
    Canvas c(200, 40);
    kit_draw_font(c.draw, font);
    kit_draw_text_color(c.draw, kit_color(255, 255, 255, 255));
    kit_draw_text_align(c.draw, kKitAlignCenter);
    kit_draw_text(c.draw, "AAAA", 100, 5);
    c.end();
    int stride = 0;
    const uint32_t* px = kit_image_pixels(c.image, &stride);
    int min_x = 200, max_x = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (px[y * stride + x] >> 24) {
                min_x = std::min(min_x, x);
                max_x = std::max(max_x, x);
            }
    // Compares the middle of the inked columns with the anchor. Ink seldom fills a letter's
    // advance evenly on both sides, so a few pixels are allowed.
    EXPECT_NEAR((min_x + max_x) / 2.0, 100, 3);
    kit_font_destroy(&font);
}

TEST(KitDraw, TranslucentTextIsNoMoreOpaqueThanItsColour) {
    KitFont* font = kit_font_system(20, kKitFontBold);
    Canvas c(100, 40);
    kit_draw_font(c.draw, font);
    kit_draw_text_color(c.draw, kit_color(255, 255, 255, 128));
    kit_draw_text(c.draw, "好 A", 5, 5);
    c.end();
    // The highest alpha found in the image shows whether any pixel was painted more than once: two
    // layers of alpha 128 would add up to about 192.
    int most = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) most = std::max(most, channel(pixel(c.image, x, y), 24));
    // The lower bound makes sure some pixel is fully covered by a letter, so that the upper bound
    // is tested on real ink. That one leaves a single step for rounding.
    EXPECT_GE(most, 120);
    EXPECT_LE(most, 129);
    kit_font_destroy(&font);
}

// Ink of `text` drawn in white with `font` on a transparent image.
std::vector<uint32_t> ink_of(const KitFont* font, const char* text) {
    Canvas c(72, 48);
    kit_draw_font(c.draw, font);
    kit_draw_text_color(c.draw, kit_color(255, 255, 255, 255));
    kit_draw_text(c.draw, text, 8, 8);
    c.end();
    int stride = 0;
    const uint32_t* px = kit_image_pixels(c.image, &stride);
    std::vector<uint32_t> ink;
    // Copies row by row and leaves out whatever the stride adds beyond 72 pixels, so two results
    // can be compared as whole vectors. The copy also outlives the canvas, which is destroyed on
    // return.
    for (int y = 0; y < 48; ++y) ink.insert(ink.end(), px + y * stride, px + y * stride + 72);
    return ink;
}

// Counts pixels more than half opaque, so faint antialiased edges do not pass for a drawn letter.
int inked(const std::vector<uint32_t>& px) {
    int n = 0;
    for (uint32_t p : px) n += (p >> 24) > 128;
    return n;
}

// The default font and a family the system lacks fall back to an installed family with Chinese
// and Latin letters, and a Latin family (DejaVu Sans, which fontconfig brings along) borrows the
// Chinese letters it lacks: the text is drawn, and two letters are drawn differently (not as the
// same box for a missing glyph).
TEST(KitFont, MissingFamilyFallsBackToOneThatDrawsChineseAndLatin) {
    EXPECT_TRUE(kit_font_installed("Noto Sans CJK SC"));  // the Chinese font of every test machine
    EXPECT_FALSE(kit_font_installed("No Such Family 7f3a"));
    EXPECT_FALSE(kit_font_installed(""));
    EXPECT_FALSE(kit_font_installed(nullptr));
    EXPECT_TRUE(kit_font_installed("DejaVu Sans"));
    KitFont* fonts[] = {kit_font_create("No Such Family 7f3a", 24, kKitFontRegular),
                        kit_font_create(nullptr, 24, kKitFontBold), kit_font_system(24, kKitFontRegular),
                        kit_font_create("DejaVu Sans", 24, kKitFontRegular),
                        kit_font_create("DejaVu Sans", 24, kKitFontBold)};
    // The last pair shares its A, so its two pictures can differ only through the Chinese letter,
    // even in a font that has to borrow it.
    const char* pairs[][2] = {{"好", "中"}, {"A", "B"}, {"A好", "A中"}};
    // A reference to the array's pointer, because kit_font_destroy takes its address and clears
    // it.
    for (KitFont*& font : fonts) {
        for (const auto& pair : pairs) {
            std::vector<uint32_t> a = ink_of(font, pair[0]), b = ink_of(font, pair[1]);
            EXPECT_GT(inked(a), 20) << pair[0];
            EXPECT_GT(inked(b), 20) << pair[1];
            EXPECT_NE(a, b) << pair[0] << pair[1];
        }
        kit_font_destroy(&font);
    }
}

TEST(KitDraw, OnlyOpaquePureBlackBecomesTransparent) {
    // The near misses must stay: one step of red, one step of blue, and black at half alpha. The
    // first and last pixels are the ones to clear, so both rows are covered.
    std::vector<uint32_t> px = {0xFF000000u, 0xFF010000u, 0x80000000u, 0xFFFFFFFFu, 0xFF000001u, 0xFF000000u};
    kit_black_to_transparent(px.data(), 3, 2, 3);
    EXPECT_EQ(px, (std::vector<uint32_t>{0, 0xFF010000u, 0x80000000u, 0xFFFFFFFFu, 0xFF000001u, 0}));
}

TEST(KitDraw, InputShapeIsTheRunsOfAlphaAtLeast128) {
    // The values sit around the threshold: h has alpha 128 and just counts, l has 127 and just
    // does not. Colour plays no part, as h is black and still makes a run.
    const uint32_t o = 0xFF102030u, h = 0x80000000u, l = 0x7F7F7F7Fu, z = 0;
    // Rows of 6 pixels in a stride of 8 (the last two of each row must be ignored).
    std::vector<uint32_t> px = {
        z, o, o, z, h, h, o, o,  //
        l, l, l, l, l, l, o, o,  //
        o, z, o, z, o, z, z, z,  //
    };
    KitRun runs[8];
    int n = kit_alpha_runs(px.data(), 6, 3, 8, runs, 8);
    // Stops the test on a wrong count, because the loop below indexes both arrays with it.
    ASSERT_EQ(n, 5);
    // Each run is y, x0, x1 with x1 excluded. Row 0 gives 1..3 and 4..6, and the second one ends
    // at the width although opaque pixels follow in the stride. Row 1 gives none.
    const KitRun want[] = {{0, 1, 3}, {0, 4, 6}, {2, 0, 1}, {2, 2, 3}, {2, 4, 5}};
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(runs[i].y, want[i].y) << i;
        EXPECT_EQ(runs[i].x0, want[i].x0) << i;
        EXPECT_EQ(runs[i].x1, want[i].x1) << i;
    }
    // The result is the total found, not the number stored, so a caller must compare it with its
    // capacity before reading the runs.
    EXPECT_EQ(kit_alpha_runs(px.data(), 6, 3, 8, runs, 2), 5);  // counts beyond the capacity
}

TEST(KitImage, PngRoundTrip) {
    KitImage* image = kit_image_create(4, 3);
    KitDraw* d = kit_draw_begin(image);
    kit_draw_clear(d, kit_color(10, 20, 30, 255));
    kit_draw_end(&d);
    TempDir dir;
    ASSERT_TRUE(kit_image_save_png(image, dir.file("a.png").c_str()));
    std::string file = read_file(dir.file("a.png"));
    std::vector<unsigned char> bytes(file.begin(), file.end());
    KitImage* back = kit_image_from_png(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(kit_image_width(back), 4);
    EXPECT_EQ(kit_image_height(back), 3);
    // The colour can be compared with the pixel directly because it is opaque: multiplying by an
    // alpha of 255 leaves the channels as they were.
    EXPECT_EQ(pixel(back, 3, 2), kit_color(10, 20, 30, 255));
    const unsigned char junk[] = {1, 2, 3};
    EXPECT_EQ(kit_image_from_png(junk, sizeof junk), nullptr);
    EXPECT_EQ(kit_image_from_png(bytes.data(), bytes.size() / 2), nullptr);         // cut short
    const unsigned char bmp[58] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // a sound 1 x 1 BMP
                                   40,  0,   0,  0, 1, 0, 0, 0, 1, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, 4};
    // Valid image data in another format is refused as well; the loader takes PNG and nothing it
    // merely could decode.
    EXPECT_EQ(kit_image_from_png(bmp, sizeof bmp), nullptr);
    kit_image_destroy(&image);
    kit_image_destroy(&back);
}

TEST(KitImage, DrawnAtAWholePixelPointLandsPixelForPixel) {
    Canvas small(4, 3);
    kit_draw_clear(small.draw, kit_color(200, 100, 50, 255));
    kit_draw_fill_color(small.draw, kit_color(0, 255, 0, 128));
    // Marks the top left pixel with a different colour, so that a flipped or displaced copy would
    // show; a plain image would hide a flip.
    kit_draw_rect(small.draw, kKitFill, 0, 0, 1, 1);
    small.end();
    Canvas c(12, 12);
    kit_draw_image(c.draw, small.image, 5, 6);
    c.end();
    // The image covers x 5..8 and y 6..8. The loops go two pixels beyond on each side, so that
    // smearing into the neighbours is caught, and the comparison is exact, without tolerance.
    for (int y = 4; y < 11; ++y)
        for (int x = 3; x < 11; ++x) {
            bool inside = x >= 5 && x < 9 && y >= 6 && y < 9;
            EXPECT_EQ(pixel(c.image, x, y), inside ? pixel(small.image, x - 5, y - 6) : 0u) << x << "," << y;
        }
}

}  // namespace
