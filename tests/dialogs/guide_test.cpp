// The guide window drawn offscreen and driven through its handlers, against the update state a
// catalogue gives it.
#include "dialogs/guide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/app_log.h"
#include "base/ui_text.h"
#include "dialogs/guide_state.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "support/x_session.h"
#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/update_download.h"
#include "update/update_servers.h"

namespace {

struct Calls {
    int start = 0, quit = 0;
};
void count_start(void* c) { ++static_cast<Calls*>(c)->start; }
void count_quit(void* c) { ++static_cast<Calls*>(c)->quit; }

// A guide over a fresh update state rooted in a temporary program folder, where its settings
// file goes too.
struct GuideFixture {
    TempDir dir;
    ScopedEnv punct{"TQ_PUNCT_DIR", "no-punct"};
    AppConfig config{};
    Calls calls;
    tq_guide_t* guide = nullptr;

    explicit GuideFixture(int theme = 0) {
        plat_set_program_dir(dir.path().c_str());
        config_defaults(&config);
        config.theme = theme;
        config.auto_update = 0;
        reset_update(dir.path(), "http://127.0.0.1:1");
        guide = guide_create(&config, DialogHooks{nullptr, count_start, count_quit, &calls});
    }
    ~GuideFixture() {
        guide_destroy(&guide);
        update_init(nullptr);
        plat_set_program_dir(nullptr);
    }
    // The Chinese recognition model of the built-in table.
    void install_local_model() {
        const std::string folder = "models/sherpa-onnx-streaming-zipformer-zh-14M-2023";
        plat_mkdirs(dir.file(folder).c_str(), 0);
        for (const char* f : {"encoder-epoch-99-avg-1.int8.onnx", "decoder-epoch-99-avg-1.onnx",
                              "joiner-epoch-99-avg-1.int8.onnx", "tokens.txt"})
            write_file(dir.file(folder + "/" + f), std::string(2048, 'x'));
    }
    // A model item of `group`, its file present (written) or missing.
    ResourceItem model(const std::string& group, int k, bool present) {
        std::string path = "models/" + group + "/f" + std::to_string(k) + ".onnx";
        std::string data(2048, 'm');
        if (present) {
            plat_mkdirs(dir.file("models/" + group).c_str(), 0);
            write_file(dir.file(path), data);
        }
        ResourceItem item = make_item(path, "http://127.0.0.1:1/" + path, data.size(), "");
        snprintf(item.group, sizeof item.group, "%s", group.c_str());
        snprintf(item.label, sizeof item.label, "%s", group.c_str());
        snprintf(item.version, sizeof item.version, "1.0");
        return item;
    }
    KitImage* render() { return kit_view_render(guide->view, 600, (int)guide->height, 0); }
};

std::vector<int> hit_ids(const tq_guide_t* g) {
    std::vector<int> out;
    for (int i = 0; i < g->hit_count; ++i) out.push_back(g->hits[i].id);
    return out;
}

const DialogHit* hit_of(const tq_guide_t* g, int id) {
    for (int i = 0; i < g->hit_count; ++i)
        if (g->hits[i].id == id) return &g->hits[i];
    return nullptr;
}

uint32_t rgb_at(const KitImage* img, float x, float y) {
    int stride = 0;
    return kit_image_pixels(img, &stride)[(int)y * stride + (int)x] & 0xFFFFFF;
}

// Sum of the channel differences.
int distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8) d += abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255));
    return d;
}

bool has(const std::vector<int>& v, int id) { return std::find(v.begin(), v.end(), id) != v.end(); }

void press_id(tq_guide_t* g, int id) {
    const DialogHit* h = hit_of(g, id);
    ASSERT_NE(h, nullptr) << id;
    guide_press(g, h->x + h->w / 2, h->y + h->h / 2);
}

// A model item of `group` at `url` on a real server, its file missing.
ResourceItem served_model(const std::string& group, int k, const std::string& url, uint64_t size) {
    ResourceItem item = make_item("models/" + group + "/f" + std::to_string(k) + ".onnx", url, size, "");
    snprintf(item.group, sizeof item.group, "%s", group.c_str());
    snprintf(item.label, sizeof item.label, "%s-%d", group.c_str(), k);
    return item;
}

void wait_job_end() {
    UpdateState* u = update_state();
    ASSERT_TRUE(wait_until([u] { return u->busy.load() == 0; }, 30));
    if (u->task.thread) plat_thread_join(&u->task.thread, -1);
}

}  // namespace

// Without a manifest: the one-line list, no download button, "开始使用" primary exactly when a
// local recognition model is complete; in a dark and a light theme.
TEST(Guide, WithoutManifest) {
    for (int theme : {0, 2}) {
        for (bool ready : {false, true}) {
            GuideFixture f(theme);
            if (ready) f.install_local_model();
            DialogPalette p = dialog_palette(theme);
            KitImage* img = f.render();
            ASSERT_NE(img, nullptr);
            std::vector<int> ids = hit_ids(f.guide);
            EXPECT_TRUE(has(ids, kGuideTopButton) && has(ids, kGuideLater) && has(ids, kGuideStart));
            EXPECT_FALSE(has(ids, kGuideDownloadMissing)) << "nothing to download without a manifest";
            EXPECT_EQ(ids.size(), 3u);
            EXPECT_EQ(rgb_at(img, 300, 5), p.background);                // header band
            EXPECT_EQ(rgb_at(img, 30, 100), p.card);                     // summary card
            EXPECT_EQ(rgb_at(img, 300, f.guide->height - 20), p.panel);  // footer band
            const DialogHit* start = hit_of(f.guide, kGuideStart);
            ASSERT_NE(start, nullptr);
            EXPECT_EQ(start->x, 428);
            EXPECT_EQ(start->y, f.guide->height - 52);
            EXPECT_EQ(rgb_at(img, start->x + 8, start->y + 8), ready ? p.accent : p.panel)
                << "theme " << theme << (ready ? " with" : " without") << " a model";
            kit_image_destroy(&img);
        }
    }
}

// Without a manifest the guide lists what the program folder holds and never calls it ready when
// it is not; the first start ends with translation on when a translation model is there.
TEST(Guide, WithoutManifestShowsWhatIsOnDisk) {
    struct Case {
        const char* what;
        bool recogniser, translation;
        const char* title;
        const char* pill;
        const char* footer;
        int onboard_done, translate_after;
    } cases[] = {
        {"nothing", false, false, "本机 0 / 6 个模型已就绪", "6 项缺失",
         "本机没有识别模型：连上更新服务器后可下载，或把模型放进 models 文件夹", 0, 0},
        {"a recogniser", true, false, "本机 1 / 6 个模型已就绪", "5 项缺失",
         "已找到本机识别模型；连上更新服务器后可下载其余模型", 0, 0},
        {"both, first start", true, true, "本机 2 / 6 个模型已就绪", "4 项缺失",
         "已找到本机识别模型；连上更新服务器后可下载其余模型", 0, 1},
        {"both, after the first start", true, true, "本机 2 / 6 个模型已就绪", "4 项缺失",
         "已找到本机识别模型；连上更新服务器后可下载其余模型", 1, 0},
    };
    for (const Case& c : cases) {
        GuideFixture f;
        if (c.recogniser) f.install_local_model();
        if (c.translation) {
            const LocalModelSpec& mt = kLocalModels[2];
            for (int i = 0; i < mt.file_count; ++i) {
                std::string file = f.dir.file(std::string(mt.dir) + "/" + mt.files[i].local);
                plat_mkdirs(file.substr(0, file.rfind('/')).c_str(), 0);
                write_file(file, std::string(2048, 'x'));
            }
        }
        GuideSnapshot s;
        guide_snapshot(&s);
        GuideSummaryTexts t;
        guide_summary_texts(s, &t);
        EXPECT_STREQ(t.title, c.title) << c.what;
        EXPECT_STREQ(t.pill, c.pill) << c.what;
        EXPECT_FALSE(t.pill_good) << c.what;
        EXPECT_STREQ(t.footer, c.footer) << c.what;
        EXPECT_EQ(std::string(t.detail).find("依赖齐全"), std::string::npos) << c.what;
        KitImage* img = f.render();
        kit_image_destroy(&img);
        EXPECT_GT(f.guide->scroll_max, 0) << "the six local rows scroll";
        f.config.onboard_done = c.onboard_done;
        f.config.translate = 0;
        f.guide->visible = 1;
        press_id(f.guide, c.recogniser ? kGuideStart : kGuideLater);
        EXPECT_EQ(f.config.translate, c.translate_after) << c.what;
        EXPECT_EQ(f.calls.start, c.recogniser ? 1 : 0) << c.what;
    }
}

// Counts in the summary: English says "1 model" and "2 models", Chinese the same words for all.
TEST(Guide, SummaryCountsTakeTheirPluralInEnglish) {
    struct Case {
        int n;
        const char* title_en;
        const char* pending_en;
        const char* title_zh;
        const char* pending_zh;
    } cases[] = {
        {0, "0 of 0 models ready here", "", "本机 0 / 0 个模型已就绪", ""},
        {1, "0 of 1 model ready here", " · 1 runtime to get · ", "本机 0 / 1 个模型已就绪", " · 依赖 1 项待补 · "},
        {2, "0 of 2 models ready here", " · 2 runtimes to get · ", "本机 0 / 2 个模型已就绪", " · 依赖 2 项待补 · "},
    };
    for (const Case& c : cases)
        for (int lang : {kUiLangEn, kUiLangZh}) {
            GuideSnapshot s = {};
            s.has_models = true;
            s.groups = c.n;
            s.pending_programs = c.n;
            ui_set_lang(lang);
            GuideSummaryTexts t;
            guide_summary_texts(s, &t);
            ui_set_lang(kUiLangZh);
            EXPECT_STREQ(t.title, lang == kUiLangEn ? c.title_en : c.title_zh) << c.n;
            if (c.n) {
                EXPECT_NE(std::string(t.detail).find(lang == kUiLangEn ? c.pending_en : c.pending_zh),
                          std::string::npos)
                    << t.detail;
            }
        }
}

// A check started from the guide that fails ends its notice: the header tells the failure.
TEST(Guide, AFailedCheckEndsItsNotice) {
    GuideFixture f;
    f.guide->visible = 1;
    KitImage* img = f.render();
    kit_image_destroy(&img);
    press_id(f.guide, kGuideTopButton);
    EXPECT_STREQ(f.guide->notice, "正在重新连接更新服务器…");
    UpdateState* u = update_state();
    ASSERT_TRUE(wait_until([u] { return u->busy.load() == 0; }, 20));
    if (u->task.thread) plat_thread_join(&u->task.thread, -1);
    EXPECT_EQ(u->phase.load(), kPhaseFailed);
    guide_tick(f.guide);
    EXPECT_EQ(f.guide->notice_ticks, 0);
}

// Twenty model groups scroll; list buttons register only while at least half of them shows.
TEST(Guide, ManyGroupsScroll) {
    GuideFixture f;
    std::vector<ResourceItem> items;
    for (int n = 0; n < 20; ++n) items.push_back(f.model("asr_g" + std::to_string(n), 0, n % 2 == 0));
    set_catalogue(items);
    KitImage* img = f.render();
    kit_image_destroy(&img);
    tq_guide_t* g = f.guide;
    EXPECT_EQ(g->list_top, 144);
    EXPECT_EQ(g->list_bottom, g->height - 80);
    EXPECT_FLOAT_EQ(g->scroll_max, 20 * 52 + 20 - (g->list_bottom - g->list_top));
    EXPECT_TRUE(has(hit_ids(g), kGuideGroupBase + 1)) << "the second row's button shows";
    EXPECT_TRUE(has(hit_ids(g), kGuideDownloadMissing));

    // Scrolled so that group 1's button (row top 164 + 52, button 6..28 below it) lies
    // three quarters under the summary card: it no longer reacts.
    g->scroll = 216 + 6 + 16.5f - 144;
    img = f.render();
    kit_image_destroy(&img);
    EXPECT_FALSE(has(hit_ids(g), kGuideGroupBase + 1));
    // At exactly half visible it registers, clipped to the list band.
    g->scroll = 216 + 6 + 11 - 144;
    img = f.render();
    kit_image_destroy(&img);
    const DialogHit* half = hit_of(g, kGuideGroupBase + 1);
    ASSERT_NE(half, nullptr);
    EXPECT_FLOAT_EQ(half->y, 144);
    EXPECT_FLOAT_EQ(half->h, 11);

    // Wheel and drag move the list within 0..scroll_max.
    g->scroll = 0;
    guide_wheel(g, -1);
    EXPECT_FLOAT_EQ(g->scroll, 42);
    guide_wheel(g, 100);
    EXPECT_FLOAT_EQ(g->scroll, 0);
    guide_press(g, 300, 300);  // not on a button: a list drag starts
    EXPECT_EQ(g->dragging, 1);
    guide_drag(g, 300 - 5000);
    EXPECT_FLOAT_EQ(g->scroll, g->scroll_max);
    guide_release(g);
    guide_drag(g, 300);
    EXPECT_FLOAT_EQ(g->scroll, g->scroll_max) << "no drag after the release";
}

// What the buttons do, as a table: the notice they leave, and the callbacks.
TEST(Guide, Presses) {
    struct Case {
        const char* name;
        bool model_ready;
        int onboard_done;
        int phase;
        int busy;
        int id;
        const char* notice;  // null: none
        int starts;
        bool visible_after;
    } cases[] = {
        {"start without a model", false, 0, kPhaseIdle, 0, kGuideStart, "请先下载缺失的模型和运行库", 0, true},
        {"start with a model", true, 0, kPhaseIdle, 0, kGuideStart, nullptr, 1, false},
        {"later on first start with a model", true, 0, kPhaseIdle, 0, kGuideLater, nullptr, 1, false},
        {"later on first start without a model", false, 0, kPhaseIdle, 0, kGuideLater, nullptr, 0, false},
        {"later after onboarding starts a ready model", true, 1, kPhaseIdle, 0, kGuideLater, nullptr, 1, false},
        {"later after onboarding without a model", false, 1, kPhaseIdle, 0, kGuideLater, nullptr, 0, false},
        {"check while checking", false, 1, kPhaseChecking, 1, kGuideTopButton, "正在检查更新，请稍候", 0, true},
        {"check while busy", false, 1, kPhaseDownloading, 1, kGuideTopButton, "更新任务正在进行", 0, true},
    };
    for (const Case& c : cases) {
        GuideFixture f;
        if (c.model_ready) f.install_local_model();
        f.config.onboard_done = c.onboard_done;
        UpdateState* u = update_state();
        u->phase = c.phase;
        u->busy = c.busy;
        f.guide->visible = 1;
        KitImage* img = f.render();
        kit_image_destroy(&img);
        press_id(f.guide, c.id);
        if (c.notice) {
            EXPECT_STREQ(f.guide->notice, c.notice) << c.name;
            EXPECT_EQ(f.guide->notice_ticks, 150) << c.name;
        } else {
            EXPECT_EQ(f.guide->notice_ticks, 0) << c.name;
        }
        EXPECT_EQ(f.calls.start, c.starts) << c.name;
        EXPECT_EQ(f.guide->visible != 0, c.visible_after) << c.name;
        if (c.starts && !c.onboard_done) {
            EXPECT_EQ(f.config.onboard_done, 1) << c.name;
            EXPECT_NE(read_file(f.dir.file("tarnquil.json")).find("\"onboard_done\": 1"), std::string::npos) << c.name;
        }
        u->busy = 0;
    }
}

// "下载" on a model row while a check runs: refused, and nothing changes.
TEST(Guide, GroupDownloadWhileBusyChangesNothing) {
    GuideFixture f;
    set_catalogue({f.model("asr_zh", 0, true), f.model("mt_zh_en", 0, false), f.model("mt_zh_en", 1, false)});
    UpdateState* u = update_state();
    u->phase = kPhaseChecking;
    u->busy = 1;
    KitImage* img = f.render();
    kit_image_destroy(&img);
    EXPECT_FALSE(has(hit_ids(f.guide), kGuideGroupBase + 0)) << "a complete group has no button";
    press_id(f.guide, kGuideGroupBase + 1);
    EXPECT_STREQ(f.guide->notice, "更新服务忙，请稍后重试");
    EXPECT_EQ(u->selected_model.load(), -1);
    u->busy = 0;
}

// A second "下载" while group A downloads is refused and leaves A's job as it was: A's second file
// is fetched after its first (served slowly, so that the press falls inside the job), group B's
// file never.
TEST(Guide, ABusyPressDoesNotRetargetTheRunningJob) {
    TempDir site;
    const std::string first = pattern_bytes(512 << 10), second = pattern_bytes(1000), other = pattern_bytes(1002);
    write_file(site.file("a0.onnx"), first);
    write_file(site.file("a1.onnx"), second);
    write_file(site.file("b0.onnx"), other);
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.ok());
    GuideFixture f;
    set_catalogue({served_model("asr_a", 0, nginx.url("/slow/a0.onnx"), first.size()),
                   served_model("asr_a", 1, nginx.url("/a1.onnx"), second.size()),
                   served_model("asr_b", 0, nginx.url("/b0.onnx"), other.size())});
    UpdateState* u = update_state();
    KitImage* img = f.render();
    kit_image_destroy(&img);
    press_id(f.guide, kGuideGroupBase + 0);
    EXPECT_STREQ(f.guide->notice, "已从更新服务器开始下载该模型");
    ASSERT_TRUE(wait_until([u] { return u->phase.load() == kPhaseDownloading && u->progress.load() > 0.05f; }, 10))
        << "the first file is on its way";
    img = f.render();
    kit_image_destroy(&img);
    press_id(f.guide, kGuideGroupBase + 1);
    bool pressed_during_the_job = u->busy.load() != 0;
    EXPECT_STREQ(f.guide->notice, "更新服务忙，请稍后重试");
    EXPECT_EQ(u->selected_model.load(), 0);
    wait_job_end();
    ASSERT_TRUE(pressed_during_the_job) << "the job ended before the second press";
    EXPECT_TRUE(read_file(f.dir.file("models/asr_a/f0.onnx")) == first) << "A's first file";
    EXPECT_TRUE(read_file(f.dir.file("models/asr_a/f1.onnx")) == second) << "A's second file";
    EXPECT_TRUE(read_file(f.dir.file("models/asr_b/f0.onnx")).empty()) << "B's file";
}

// The bars follow the bytes of the one file in flight, its resumed part included: the guide no
// longer shows 0% beside half a file.
TEST(Guide, ProgressBarsFollowTheBytesOfAResumedFile) {
    TempDir site;
    const std::string bytes = pattern_bytes(1 << 20);
    write_file(site.file("m.onnx"), bytes);
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.ok());
    GuideFixture f;
    ResourceItem item = served_model("asr_a", 0, nginx.url("/slow/m.onnx"), bytes.size());
    set_catalogue({item});
    plat_mkdirs(f.dir.file("models/asr_a").c_str(), 0);
    const size_t kept = 600 << 10;
    write_file(f.dir.file("models/asr_a/f0.onnx.part"), bytes.substr(0, kept));
    UpdateState* u = update_state();
    KitImage* img = f.render();
    kit_image_destroy(&img);
    press_id(f.guide, kGuideGroupBase + 0);
    // Counted from the kept part on, the share passes 0.6 with the first bytes of the answer.
    ASSERT_TRUE(wait_until([u] { return u->phase.load() == kPhaseDownloading && u->progress.load() > 0.6f; }, 20))
        << u->progress.load();
    img = f.render();
    bool downloading = u->phase.load() == kPhaseDownloading;
    uint64_t on_disk = download_bytes_now();
    DialogPalette p = dialog_palette(0);
    // The summary bar (36, 124, 528 x 3) and the row's bar (62, row top 164 + 36, 346 x 4), just
    // past their middle.
    uint32_t summary = rgb_at(img, 36 + 528 * 0.55f, 125), row = rgb_at(img, 62 + 346 * 0.55f, 164 + 37);
    kit_image_destroy(&img);
    wait_job_end();
    ASSERT_TRUE(downloading) << "the job ended before the guide was drawn";
    EXPECT_GE(on_disk, kept) << "beside the bytes the summary counts";
    EXPECT_LT(distance(summary, p.accent), 60) << std::hex << summary;
    EXPECT_LT(distance(row, p.accent), 60) << std::hex << row;
    EXPECT_TRUE(read_file(f.dir.file("models/asr_a/f0.onnx")) == bytes);
}

// The rows' texts are taken under the update lock: a catalogue being rewritten is read whole.
TEST(Guide, RowTextsAreReadUnderTheUpdateLock) {
    GuideFixture f;
    set_catalogue({f.model("asr_zh", 0, false)});
    UpdateState* u = update_state();
    std::atomic<int> locked{0};
    std::thread writer([&] {
        UpdateGuard guard;
        locked = 1;
        plat_sleep_ms(150);
        snprintf(u->items[0].label, sizeof u->items[0].label, "new-label");
        snprintf(u->items[0].version, sizeof u->items[0].version, "2.0");
    });
    while (!locked) plat_sleep_ms(1);
    GuideItemTexts texts;
    guide_item_texts(&u->items[0], &texts);
    writer.join();
    EXPECT_STREQ(texts.label, "new-label");
    EXPECT_STREQ(texts.version, "2.0");
}

// Hover follows the pointer over the registered rectangles and outlines a row in accent.
TEST(Guide, HoverOutlinesTheRow) {
    for (int theme : {0, 2}) {
        GuideFixture f(theme);
        set_catalogue({f.model("asr_zh", 0, false)});
        KitImage* img = f.render();
        kit_image_destroy(&img);
        const DialogHit* b = hit_of(f.guide, kGuideGroupBase);
        ASSERT_NE(b, nullptr);
        guide_move(f.guide, b->x + 3, b->y + 3);
        EXPECT_EQ(f.guide->hover_id, kGuideGroupBase);
        img = f.render();
        DialogPalette p = dialog_palette(theme);
        // The row card's left border, halfway down the row (row top 164), and the button's fill.
        uint32_t border = rgb_at(img, 22, 164 + 23), fill = rgb_at(img, b->x + 4, b->y + 11);
        kit_image_destroy(&img);
        guide_move(f.guide, 5, 5);
        EXPECT_EQ(f.guide->hover_id, -1);
        img = f.render();
        EXPECT_LT(distance(border, p.accent), distance(rgb_at(img, 22, 164 + 23), p.accent)) << theme;
        EXPECT_EQ(fill, p.card) << theme;
        EXPECT_EQ(rgb_at(img, b->x + 4, b->y + 11), p.panel) << theme;
        kit_image_destroy(&img);
    }
}

// The restart footer comes once per download job that ends with something staged; "稍后" hides
// it until another job has run.
TEST(Guide, RestartFooterOncePerJob) {
    GuideFixture f;
    f.guide->visible = 1;
    UpdateState* u = update_state();
    char staging[1200];
    staging_dir(staging, sizeof staging);
    plat_mkdirs(staging, 0);
    auto job = [&](bool staged) {
        u->phase = kPhaseDownloading;
        guide_tick(f.guide);
        if (staged) write_file(std::string(staging) + "/.ready", "");
        u->phase = kPhaseFinished;
        guide_tick(f.guide);
    };
    job(true);
    EXPECT_EQ(f.guide->restart_notice, 1);
    KitImage* img = f.render();
    kit_image_destroy(&img);
    EXPECT_TRUE(has(hit_ids(f.guide), kGuideLaterRestart));
    EXPECT_EQ(hit_of(f.guide, kGuideTopButton)->w, 88) << "the header button comes first";
    press_id(f.guide, kGuideLaterRestart);
    EXPECT_EQ(f.guide->restart_notice, 0);
    for (int i = 0; i < 3; ++i) guide_tick(f.guide);
    EXPECT_EQ(f.guide->restart_notice, 0) << "no new job: stays hidden";
    job(true);
    EXPECT_EQ(f.guide->restart_notice, 1);
}

// The speed is sampled at least 0.35 s apart and smoothed; no job, no speed.
TEST(Guide, SpeedFollowsTheBytes) {
    GuideFixture f;
    f.guide->visible = 1;
    UpdateState* u = update_state();
    u->phase = kPhaseDownloading;
    u->bytes_done = 0;
    guide_tick(f.guide);
    EXPECT_EQ(f.guide->speed, 0);
    uint64_t t0 = kit_clock_us();
    u->bytes_done = 4 << 20;
    plat_sleep_ms(400);
    guide_tick(f.guide);
    double elapsed = (kit_clock_us() - t0) / 1e6;
    EXPECT_GT(f.guide->speed, 0);
    EXPECT_LE(f.guide->speed, (4 << 20) / 0.35);
    EXPECT_GE(f.guide->speed, (4 << 20) / (elapsed + 0.05));
    u->phase = kPhaseFinished;
    guide_tick(f.guide);
    EXPECT_EQ(f.guide->speed, 0);
}

TEST(Guide, HeightFollowsTheWorkArea) {
    struct Case {
        int area;
        float height;
    } cases[] = {{0, 560}, {200, 560}, {201, 420}, {500, 452}, {608, 560}, {1040, 560}};
    for (const Case& c : cases) EXPECT_EQ(guide_height_for(c.area), c.height) << c.area;
}
