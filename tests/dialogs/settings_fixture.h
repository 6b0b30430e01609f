// A settings dialog over settings of its own, an empty catalogue, a temporary program folder
// (where every save writes the settings file), and an update server that is never reachable.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "base/config.h"
#include "base/theme.h"
#include "dialogs/settings.h"
#include "kit/kit.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "update/update_state.h"

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat_set_program_dir(root.path().c_str());
        config_defaults(&cfg);
        config_publish(&cfg);
        reset_catalogue();
        dlg = settings_create(&cfg, DialogHooks{count_change, nullptr, count_quit, this});
        ASSERT_NE(dlg, nullptr);
    }
    void TearDown() override {
        settings_destroy(&dlg);
        kit_image_destroy(&image_);
        config_publish(nullptr);
        plat_set_program_dir(nullptr);
    }

    // Empty catalogue, idle, nothing checked yet; program folder `root`.
    void reset_catalogue() {
        update_init(nullptr);
        UpdateState* s = update_state();
        snprintf(s->base_url, sizeof s->base_url, "http://127.0.0.1:1");
    }
    // A model item of `group` whose file (of `bytes` bytes, none when 0) lies under the program folder.
    ResourceItem* add_model(const std::string& group, const std::string& path, int bytes, const char* kind = "model") {
        UpdateState* s = update_state();
        ResourceItem* item = &s->items[s->item_count];
        *item = ResourceItem{};
        snprintf(item->path, sizeof item->path, "%s", path.c_str());
        snprintf(item->kind, sizeof item->kind, "%s", kind);
        snprintf(item->group, sizeof item->group, "%s", group.c_str());
        snprintf(item->label, sizeof item->label, "%s", path.c_str());
        snprintf(item->version, sizeof item->version, "1.0");
        snprintf(item->platform, sizeof item->platform, "any");
        item->applicable = 1;
        item->status = kItemUnchecked;
        s->item_count = s->item_count + 1;
        if (bytes > 0) {
            std::string file = root.file(path);
            plat_mkdirs(file.substr(0, file.rfind('/')).c_str(), 0);
            write_file(file, std::string((size_t)bytes, 'x'));
        }
        return item;
    }

    // Draws the view at its height; pixels are read with rgb().
    void render() {
        kit_image_destroy(&image_);
        image_ = kit_view_render(dlg->view, 560, (int)dlg->height, 0);
        ASSERT_NE(image_, nullptr);
    }
    uint32_t rgb(int x, int y) const {
        int stride = 0;
        const uint32_t* px = kit_image_pixels(image_, &stride);
        return px[y * stride + x] & 0xFFFFFF;
    }
    // Pixels of the rectangle [x0, x1) x [y0, y1) of the last render whose channels differ from
    // `colour` by less than `below` in all (summed).
    int pixels_near(int x0, int y0, int x1, int y1, uint32_t colour, int below) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                uint32_t p = rgb(x, y);
                int d = 0;
                for (int shift = 0; shift < 24; shift += 8)
                    d += abs((int)((p >> shift) & 255) - (int)((colour >> shift) & 255));
                n += d < below;
            }
        return n;
    }
    // A place in the view and the palette role its pixel must have.
    struct ColourAt {
        int x, y;
        ThemeRole role;
        const char* what;
    };
    // Renders, then compares each place with its role's colour in the current theme.
    void expect_colours(std::initializer_list<ColourAt> places) {
        render();
        for (const ColourAt& c : places)
            EXPECT_EQ(rgb(c.x, c.y), theme_color(cfg.theme, c.role)) << "theme " << cfg.theme << ": " << c.what;
    }
    void press(float x, float y) {
        KitMouseEvent ev{x, y, 0, 0, kKitButtonLeft, 1};
        settings_press(dlg, &ev);
    }
    void move(float x, float y, int buttons = 0) {
        KitMouseEvent ev{x, y, 0, 0, 0, buttons};
        settings_move(dlg, &ev);
    }
    void release(float x, float y) {
        KitMouseEvent ev{x, y, 0, 0, kKitButtonLeft, 0};
        settings_release(dlg, &ev);
    }
    std::string saved() const { return read_file(root.file("tarnquil.json")); }

    static void count_change(void* self) { ++static_cast<SettingsTest*>(self)->changes; }
    static void count_quit(void* self) { ++static_cast<SettingsTest*>(self)->quits; }

    TempDir root;
    AppConfig cfg{};
    tq_settings_t* dlg = nullptr;
    int changes = 0, quits = 0;

private:
    KitImage* image_ = nullptr;
};
