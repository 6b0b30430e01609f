// A view rendered offscreen, without a display: its draw handler runs into a new image.
#include <gtest/gtest.h>

#include "kit/kit.h"

namespace {

uint32_t pixel(const KitImage* image, int x, int y) {
    int stride = 0;
    const uint32_t* px = kit_image_pixels(image, &stride);
    return px[y * stride + x];
}

// A view draws offscreen through its draw handler; the layered pass makes its black see-through.
TEST(KitView, RendersOffscreenWithTheLayeredPass) {
    KitViewHandlers handlers{};
    handlers.draw = [](void* ctx, KitDraw* d, float w, float h) {
        ++*static_cast<int*>(ctx);
        kit_draw_clear(d, kit_color(0, 0, 0, 255));
        kit_draw_fill_color(d, kit_color(255, 0, 0, 255));
        kit_draw_rect(d, kKitFill, 0, 0, w / 2, h);
    };
    int draws = 0;
    KitView* view = kit_view_create(80, 20, &handlers, &draws);
    KitImage* plain = kit_view_render(view, 80, 20, 0);
    KitImage* keyed = kit_view_render(view, 80, 20, 1);
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(pixel(plain, 60, 10), 0xFF000000u);
    EXPECT_EQ(pixel(keyed, 60, 10), 0u);
    EXPECT_EQ(pixel(keyed, 10, 10), 0xFFFF0000u);
    kit_image_destroy(&plain);
    kit_image_destroy(&keyed);
    kit_view_destroy(&view);
}

}  // namespace
