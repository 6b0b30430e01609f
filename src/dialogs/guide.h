// The guide window ("Tarnquil 引导"): the program's manager of its models, runtime and program
// files against the update server's list, and its first-start screen — recognition starts when
// the user leaves it with a usable recognition model. UI thread only; it reads UpdateState and
// starts the update tasks, never waiting on network or disk beyond the catalogue's file tests.
#pragma once
#include <cstdint>

#include "base/config.h"
#include "dialogs/dialog_ui.h"

constexpr int kGuideHitCap = 512;
constexpr float kGuideWidth = 600;

// Hit ids.
enum GuideHit : int32_t {
    kGuideTopButton = 300,  // "检查更新" / "重启更新", and "立即重启" in the restart footer
    kGuideLater = 900,
    kGuideLaterRestart = 901,
    kGuideDownloadMissing = 102,
    kGuideStart = 200,
    kGuideGroupBase = 10,     // + model group n
    kGuideProgramBase = 400,  // + program row n
};

struct tq_guide_t {
    KitWindow* window;
    KitView* view;
    AppConfig* config;
    DialogHooks hooks;  // on_start, on_quit
    int32_t hover_id;
    int32_t visible;
    int32_t notice_ticks;
    char notice[128];
    DialogHit hits[kGuideHitCap];
    int32_t hit_count;
    float height;
    int32_t placed;
    float scroll, scroll_max;
    float speed;  // smoothed download speed, bytes per second
    uint64_t sample_bytes;
    uint64_t sample_time;  // µs; 0: no sample
    int32_t download_seen;
    int32_t restart_notice;
    float list_top, list_bottom;
    int32_t dragging;
    float drag_y, drag_scroll;
    int32_t last_phase;
    int32_t notice_check;  // the notice speaks of a check it started: it goes when that check ends
};

// Creates the guide (hidden) for the settings and the application's hooks. Without a display the
// view exists but no window (the draw and the handlers still work). Null when memory runs out.
tq_guide_t* guide_create(AppConfig* config, DialogHooks hooks);
// Sizes, places on the first showing (above `overlay` when given), redraws and shows.
void guide_show(tq_guide_t* guide, KitWindow* overlay);
// One main tick while the guide is visible.
void guide_tick(tq_guide_t* guide);
bool guide_visible(const tq_guide_t* guide);
KitWindow* guide_window(const tq_guide_t* guide);
void guide_destroy(tq_guide_t** guide);

// The window height for a work area of `area_h` px: area_h - 48 within 420..560, 560 for 200 or less.
float guide_height_for(int area_h);

// The view's handlers, reachable for tests.
void guide_draw(tq_guide_t* guide, KitDraw* d);
void guide_press(tq_guide_t* guide, float x, float y);
void guide_move(tq_guide_t* guide, float x, float y);
void guide_release(tq_guide_t* guide);
void guide_drag(tq_guide_t* guide, float y);
void guide_wheel(tq_guide_t* guide, int steps);
