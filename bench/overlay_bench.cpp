// Cost of one overlay draw with a history of 24 lines at 720 x 168, offscreen, against a
// reference drawn in the same run: the same visible text put down with plain kit text calls
// (no panel, no measuring, no outline, no bar, no meter).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "kit/kit.h"

namespace {
// Times drawing through two paths: the benchmark library's registered cases run first, then main
// takes its own medians and prints each overlay variant as a ratio to the reference. Both paths
// call the same two draw functions on a Scene, which holds the filled app state and the target
// image. A Scene is built before its timing starts, so fonts, history and image creation stay out
// of the figures.
constexpr int kW = 720, kH = 168;

// Owns the app, the fonts and the image through raw pointers and frees them in its destructor, so
// pass it by reference: a copy would free them twice.
struct Scene {
    App* app;
    KitImage* image;
    Scene(int opacity, int hovered) {
        app = new App;
        app_defaults(app);
        config_defaults(&app->config);
        app->config.opacity = opacity;
        app->font_orig = kit_font_create("Sans", 15, kKitFontRegular);
        app->font_trans = kit_font_create("Sans", 26, kKitFontBold);
        app->font_icon = kit_font_system(12, kKitFontRegular);
        // Shares the icon font's handle, which is why the destructor destroys three fonts and not
        // four.
        app->font_hint = app->font_icon;
        app->cursor_inside = hovered;
        for (int i = 0; i < 24; ++i) {
            std::string text = "第" + std::to_string(i) + "句：今天的天气很好，我们一起去公园散步吧。";
            std::string trans =
                "Sentence " + std::to_string(i) + ": the weather is nice today, let's walk in the park.";
            history_append(app, text.c_str(), trans.c_str(), 1);
        }
        // Repeats the levels 0, 0.25, 0.5, 0.75 and 1, so the history covers the range from empty
        // to full.
        for (int i = 0; i < kLevelBars; ++i) app->level_history[i] = (i % 5) / 4.0f;
        image = kit_image_create(kW, kH);
    }
    ~Scene() {
        kit_font_destroy(&app->font_orig);
        kit_font_destroy(&app->font_trans);
        kit_font_destroy(&app->font_icon);
        kit_image_destroy(&image);
        delete app;
    }
};

void draw_overlay(Scene& s) {
    KitDraw* d = kit_draw_begin(s.image);
    overlay_draw(s.app, d);
    kit_draw_end(&d);
}

// The reference: clear, then each line the overlay shows, text and translation, at fixed places.
void draw_reference(Scene& s) {
    KitDraw* d = kit_draw_begin(s.image);
    kit_draw_clear(d, kit_color(0, 0, 0, 255));
    kit_draw_text_width(d, kW - 53);
    // Used without a null check: this relies on the Scene constructor having appended history.
    const HistoryLine* line = pipeline_history_newest(s.app);
    kit_draw_font(d, s.app->font_orig);
    kit_draw_text_color(d, kit_color_rgb(s.app->config.orig_color, 255));
    kit_draw_text(d, line->text, 33, 60);
    kit_draw_font(d, s.app->font_trans);
    kit_draw_text_color(d, kit_color_rgb(s.app->config.trans_color, 255));
    kit_draw_text(d, line->translation, 33, 86);
    kit_draw_end(&d);
}

// Each round yields one mean in milliseconds: 50 draws in 60000 us give 60 ms, so 1.2 ms per draw.
// The median of the rounds keeps one disturbed round from shifting the result. Both counts must be
// at least 1; with 9 rounds the sorted element at index 4 is returned.
double median_ms(void (*fn)(Scene&), Scene& s, int rounds, int per_round) {
    std::vector<double> t;
    for (int r = 0; r < rounds; ++r) {
        uint64_t a = kit_clock_us();
        for (int i = 0; i < per_round; ++i) fn(s);
        t.push_back((double)(kit_clock_us() - a) / 1000.0 / per_round);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void BM_OverlayDraw(benchmark::State& state) {
    Scene s((int)state.range(0), (int)state.range(1));
    for (auto _ : state) draw_overlay(s);
}
BENCHMARK(BM_OverlayDraw)
    ->ArgNames({"opacity", "hovered"})
    ->Args({95, 0})
    ->Args({95, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Reference(benchmark::State& state) {
    Scene s(95, 0);
    for (auto _ : state) draw_reference(s);
}
BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    struct Variant {
        const char* name;
        int opacity, hovered;
    } variants[] = {{"panel", 95, 0}, {"panel + control bar", 95, 1}, {"no panel, outlined text + bar", 0, 1}};
    Scene ref_scene(95, 0);
    // Measured once, before the variants, so all the printed ratios share the same divisor.
    double ref = median_ms(draw_reference, ref_scene, 9, 50);
    for (const Variant& v : variants) {
        // A fresh scene per variant keeps state left by one variant's draws out of the next.
        Scene s(v.opacity, v.hovered);
        double ours = median_ms(draw_overlay, s, 9, 50);
        printf(
            "overlay_draw (%s): %.3f ms per draw (goal < 2 ms), %.2fx the time of the plain-text reference "
            "(%.3f ms; median of 9 runs of 50 draws, 24 history lines, %dx%d)\n",
            v.name, ours, ours / ref, ref, kW, kH);
    }
    benchmark::Shutdown();
    return 0;
}
