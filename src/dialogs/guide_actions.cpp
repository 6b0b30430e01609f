// The guide's life and actions: creation, showing and placement, the main tick's share (speed,
// restart footer, height, redraws), presses, hover, list scrolling.
#include <cstdio>
#include <cstring>

#include "asr/punct.h"
#include "base/app_log.h"
#include "base/ui_text.h"
#include "dialogs/guide.h"
#include "dialogs/guide_state.h"
#include "kit/kit.h"
#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/manifest.h"
#include "update/update_download.h"
#include "update/update_restart.h"
#include "update/update_state.h"

namespace {

// Counted in guide_tick calls, which do nothing while the guide is hidden, so a notice does not
// run out unseen.
constexpr int32_t kNoticeTicks = 150;
constexpr float kWheelStep = 42;
// Shortest time between two speed samples; a shorter gap would make the shown speed jump.
constexpr uint64_t kSampleGapUs = 350000;

void redraw(tq_guide_t* g) {
    if (g->view) kit_view_redraw(g->view);
}

void notice(tq_guide_t* g, const char* text) {
    dialog_notice(g->notice, sizeof g->notice, &g->notice_ticks, kNoticeTicks, text);
    g->notice_check = 0;
}

// Only the flag and the window change. Scroll position, notice and placement survive until the
// next showing.
void hide(tq_guide_t* g) {
    g->visible = 0;
    if (g->window) kit_window_hide(g->window);
}

void save(tq_guide_t* g) {
    if (g->config) config_save(g->config);
}

void call(void (*fn)(void*), const DialogHooks& hooks) {
    if (fn) fn(hooks.app);
}

// An unknown work area is passed as 0, which guide_height_for turns into the full 560.
float work_height() {
    KitRect area{};
    return guide_height_for(kit_work_area(&area) ? area.height : 0);
}

// Runs on every tick, so it returns early while the height is unchanged. The exact float
// comparison holds because both values come from the same function.
void refresh_height(tq_guide_t* g) {
    float h = work_height();
    if (h == g->height) return;
    g->height = h;
    if (g->view) kit_view_size(g->view, kGuideWidth, h);
    if (g->window) kit_window_resize(g->window, (int)kGuideWidth, (int)h);
    redraw(g);
}

// Above the overlay (centred on it, bottom edge 12 px above its top) or centred in the work area;
// then kept 8 px inside the work area's bottom and left, and re-centred when it would rise above
// the work area's top.
void place(tq_guide_t* g, KitWindow* overlay) {
    // Needs an up-to-date g->height. With a 1040 px high area and a 560 px guide the bottom limit
    // is 472: an overlay at y 800 gives 228, which stays, while one at y 300 gives -272 and falls
    // back to the centre, 240.
    KitRect area{};
    if (!g->window || !kit_work_area(&area)) return;
    int w = (int)kGuideWidth, h = (int)g->height;
    int x = area.x + (area.width - w) / 2, y = area.y + (area.height - h) / 2;
    KitRect over{};
    if (overlay && kit_window_rect(overlay, &over)) {
        x = over.x + (over.width - w) / 2;
        y = over.y - 12 - h;
    }
    int bottom_limit = area.y + area.height - 8 - h;
    if (y > bottom_limit) y = bottom_limit;
    if (y < area.y + 8) {
        y = area.y + (area.height - h) / 2;
        if (y < area.y + 8) y = area.y + 8;
        // The bottom limit has the last word when both margins cannot hold: in a 430 px area the
        // guide is 420 high, the limit is 2, and y goes from 8 to 2.
        if (y > bottom_limit) y = bottom_limit;
    }
    if (x < area.x + 8) x = area.x + 8;
    kit_window_move(g->window, x, y);
}

// The first start ends: a program for bilingual subtitles translates from then on when it has a
// translation model (later choices are the user's).
void finish_onboarding(tq_guide_t* g) {
    if (!g->config || g->config->onboard_done) return;
    GuideSnapshot s;
    guide_snapshot(&s);
    if (s.translation_ready) g->config->translate = 1;
    g->config->onboard_done = 1;
}

void press_start(tq_guide_t* g) {
    if (!models_ready()) {
        notice(g, ui_text(kUiGuideNeedModels));
        return;
    }
    hide(g);
    if (g->config) {
        char path[1600];
        if (g->config->punct && !g->config->punct_skip && !punct_model_path(path, sizeof path))
            g->config->punct_skip = 1;
        finish_onboarding(g);
    }
    save(g);
    call(g->hooks.on_start, g->hooks);
}

// "稍后" and closing the window: a ready recognition model starts recognition whatever optional
// model is still missing.
void press_later(tq_guide_t* g) {
    hide(g);
    if (!models_ready()) return;
    if (g->config && !g->config->onboard_done) {
        finish_onboarding(g);
        save(g);
    }
    call(g->hooks.on_start, g->hooks);
}

void check_notice(tq_guide_t* g, bool started, const char* text) {
    notice(g, started ? text : ui_text(kUiUpdateBusy));
    g->notice_check = started ? 1 : 0;
}

void press_top(tq_guide_t* g, const GuideSnapshot& s) {
    if (s.checking) {
        notice(g, ui_text(kUiCheckingWait));
    } else if (s.staged) {
        if (restart_to_update())
            call(g->hooks.on_quit, g->hooks);
        else
            notice(g, ui_text(kUiRestartFailed));
    } else {
        check_notice(g, start_update_check(), ui_text(kUiGuideReconnecting));
    }
}

void press_download_missing(tq_guide_t* g, const GuideSnapshot& s) {
    if (s.checking) {
        notice(g, ui_text(kUiGuideComparingWait));
    } else if (!s.has_models) {
        check_notice(g, start_update_check(), ui_text(kUiGuideConnecting));
    } else if (count_job_items(kJobAll) == 0) {
        notice(g, ui_text(s.staged ? kUiGuideAllDownloaded : kUiGuideNothingMissing));
    } else {
        notice(g, ui_text(start_download(kJobAll) ? kUiGuideDownloadStarted : kUiUpdateBusy));
    }
}

// The group is chosen only when its job starts: a press while a task runs changes nothing.
void press_group(tq_guide_t* g, int n) {
    ResourceItem* first = model_group_first(n);
    if (!first) return;
    bool started = start_group_download((int)(first - update_state()->items));
    notice(g, ui_text(started ? kUiGuideGroupStarted : kUiGuideServiceBusy));
}

void press_program(tq_guide_t* g, int n) {
    ResourceItem* item = program_item_at(n);
    if (!item) return;
    GuideItemTexts texts;
    guide_item_texts(item, &texts);
    if (strcmp(texts.kind, "app") == 0)
        notice(g, ui_text(start_download(kJobAll) ? kUiGuideProgramStarted : kUiUpdateBusy));
    else
        notice(g, ui_text(start_download(kJobProgram) ? kUiGuideRuntimeStarted : kUiUpdateBusy));
}

void on_draw(void* ctx, KitDraw* d, float, float) { guide_draw(static_cast<tq_guide_t*>(ctx), d); }
void on_press(void* ctx, const KitMouseEvent* ev) {
    if (ev->button == kKitButtonLeft) guide_press(static_cast<tq_guide_t*>(ctx), ev->x, ev->y);
}
void on_release(void* ctx, const KitMouseEvent*) { guide_release(static_cast<tq_guide_t*>(ctx)); }
void on_move(void* ctx, const KitMouseEvent* ev) {
    tq_guide_t* g = static_cast<tq_guide_t*>(ctx);
    if (ev->buttons_down & 1) guide_drag(g, ev->y);
    guide_move(g, ev->x, ev->y);
}
void on_wheel(void* ctx, const KitWheelEvent* ev) { guide_wheel(static_cast<tq_guide_t*>(ctx), ev->steps); }
void on_close(void* ctx) { press_later(static_cast<tq_guide_t*>(ctx)); }

// Clamps to the scroll_max of the last draw and redraws only on a real change, so wheeling on at
// either end costs nothing.
void scroll_to(tq_guide_t* g, float scroll) {
    scroll = scroll < 0 ? 0 : scroll > g->scroll_max ? g->scroll_max : scroll;
    if (scroll == g->scroll) return;
    g->scroll = scroll;
    redraw(g);
}

const KitViewHandlers kHandlers = {on_draw, on_press, on_release, on_move, nullptr, nullptr, on_wheel};

}  // namespace

float guide_height_for(int area_h) {
    if (area_h <= 200) return 560;
    // Examples: an area of 1040 gives 992, cut to 560; 500 gives 452; 300 gives 252, raised to
    // 420.
    float h = (float)(area_h - 48);
    return h < 420 ? 420 : h > 560 ? 560 : h;
}

tq_guide_t* guide_create(AppConfig* config, DialogHooks hooks) {
    // A punctuation model that has arrived since the user skipped it is used again.
    if (config && config->punct_skip && punct_model_present()) {
        config->punct_skip = 0;
        config_save(config);
    }
    auto* g = static_cast<tq_guide_t*>(kit_heap_alloc(sizeof(tq_guide_t), "tq_guide_t"));
    if (!g) return nullptr;
    g->config = config;
    g->hooks = hooks;
    g->hover_id = -1;
    g->last_phase = -1;
    g->height = work_height();
    g->view = kit_view_create(kGuideWidth, g->height, &kHandlers, g);
    g->window =
        dialog_window_create(ui_text(kUiGuideTitle), g->view, (int)kGuideWidth, (int)g->height, 280, 160, on_close, g);
    return g;
}

void guide_show(tq_guide_t* g, KitWindow* overlay) {
    if (!g) return;
    // Must come before place, which computes the position from the height.
    refresh_height(g);
    if (!g->placed) {
        place(g, overlay);
        g->placed = 1;
    }
    redraw(g);
    g->visible = 1;
    if (g->window) kit_window_show(g->window);
}

void guide_tick(tq_guide_t* g) {
    if (!g || !g->visible) return;
    if (g->notice_ticks > 0) --g->notice_ticks;
    UpdateState* u = update_state();
    // A check's notice stays only while the check runs: then the header tells how it ended.
    if (g->notice_check && u->busy.load() == 0) {
        g->notice_check = 0;
        g->notice_ticks = 0;
        redraw(g);
    }
    bool stopped = u->stop.load() != 0;
    int phase = u->phase.load();
    bool downloading = phase == kPhaseDownloading && !stopped;
    if (downloading) {
        uint64_t b = download_bytes_now(), t = kit_clock_us();
        if (!g->sample_time) {
            g->sample_bytes = b;
            g->sample_time = t;
        } else if (t - g->sample_time > kSampleGapUs) {
            float rate =
                b > g->sample_bytes ? (float)((double)(b - g->sample_bytes) / ((t - g->sample_time) / 1e6)) : 0;
            g->speed = g->speed > 1 ? 0.55f * g->speed + 0.45f * rate : rate;
            g->sample_bytes = b;
            g->sample_time = t;
        }
        g->download_seen = 1;
    } else {
        g->speed = 0;
        g->sample_bytes = 0;
        g->sample_time = 0;
    }
    if (g->download_seen && !g->restart_notice && !stopped && phase == kPhaseFinished && update_staged()) {
        g->restart_notice = 1;
        g->download_seen = 0;
        app_log("[guide] 下载完成，提示重启生效");
        redraw(g);
    }
    refresh_height(g);
    int seen = stopped ? 0 : phase;
    bool busy = !stopped && (phase == kPhaseChecking || phase == kPhaseDownloading);
    if (g->notice_ticks > 0 || busy || seen != g->last_phase) redraw(g);
    g->last_phase = seen;
}

bool guide_visible(const tq_guide_t* g) { return g && g->visible && g->view; }
KitWindow* guide_window(const tq_guide_t* g) { return g ? g->window : nullptr; }

void guide_destroy(tq_guide_t** ref) {
    if (!ref || !*ref) return;
    tq_guide_t* g = *ref;
    // The window or view goes before the record, because its handlers hold the record as their
    // context.
    if (g->window)
        kit_window_destroy(&g->window);  // and its view
    else
        kit_view_destroy(&g->view);
    kit_heap_free(reinterpret_cast<void**>(ref), sizeof(tq_guide_t), "tq_guide_t");
}

void guide_press(tq_guide_t* g, float x, float y) {
    // A press in the list band may begin a drag when there is something to scroll; if it turns out
    // to hit a button, the drag is dropped again below.
    if (g->scroll_max > 0.5f && y >= g->list_top && y <= g->list_bottom) {
        g->dragging = 1;
        g->drag_y = y;
        g->drag_scroll = g->scroll;
    }
    int id = dialog_hit_at(g->hits, g->hit_count, x, y);
    if (id < 0) return;
    g->dragging = 0;
    GuideSnapshot s;
    guide_snapshot(&s);
    // The single ids must be tested before the two ranges, which are open upwards: 900 would
    // otherwise pass as program row 500, and 102 as model group 92.
    if (id == kGuideLater) {
        press_later(g);
    } else if (id == kGuideLaterRestart) {
        g->restart_notice = 0;
    } else if (id == kGuideStart) {
        press_start(g);
    } else if (id == kGuideTopButton) {
        press_top(g, s);
    } else if (id == kGuideDownloadMissing) {
        press_download_missing(g, s);
    } else if (id >= kGuideProgramBase) {
        press_program(g, id - kGuideProgramBase);
    } else if (id >= kGuideGroupBase) {
        press_group(g, id - kGuideGroupBase);
    }
    redraw(g);
}

void guide_move(tq_guide_t* g, float x, float y) {
    int id = dialog_hit_at(g->hits, g->hit_count, x, y);
    if (id == g->hover_id) return;
    g->hover_id = id;
    redraw(g);
}

void guide_release(tq_guide_t* g) { g->dragging = 0; }

void guide_drag(tq_guide_t* g, float y) {
    // Computed from where the press began, not from the last move, so clamping at an end adds no
    // drift. Pressed at y 300 with scroll 100 and moved to 260, the list scrolls to 140.
    if (g->dragging && g->scroll_max > 0.5f) scroll_to(g, g->drag_scroll - (y - g->drag_y));
}

void guide_wheel(tq_guide_t* g, int steps) {
    // Positive steps move towards the top: one step from scroll 100 gives 58.
    if (g->scroll_max > 0.5f) scroll_to(g, g->scroll - steps * kWheelStep);
}
