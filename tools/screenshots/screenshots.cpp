// Renders the overlay and the dialogs, in the states a newcomer wants to see (and the states of a
// bad day: no model, no update server, a small screen), into PNG files, in Chinese and then in
// English (the same names ending "-en"):
//   tq_screenshots OUT_DIR
// Each window is drawn through its own draw handler offscreen, on a program folder of its own
// with a catalogue made up here, so the pictures need no network and no models.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "app/app.h"
#include "base/config.h"
#include "base/ui_text.h"
#include "dialogs/about.h"
#include "dialogs/guide.h"
#include "dialogs/settings.h"
#include "kit/kit.h"
#include "overlay/overlay.h"
#include "platform/platform.h"
#include "update/update_state.h"

namespace {

// "" in Chinese, "-en" in English: the end of each picture's name.
const char* g_suffix = "";

bool save(KitView* view, int w, int h, const std::string& name) {
    KitImage* img = kit_view_render(view, w, h, 0);
    std::string path = name.substr(0, name.size() - 4) + g_suffix + ".png";
    bool ok = img && kit_image_save_png(img, path.c_str());
    kit_image_destroy(&img);
    if (!ok) fprintf(stderr, "screenshots: cannot write %s\n", path.c_str());
    return ok;
}

bool overlay_shot(const std::string& out) {
    static Overlay app{};
    overlay_defaults(&app);
    config_defaults(&app.config);
    app.config.translate = 1;
    overlay_build_fonts(&app);
    // An English speaker watches Chinese: the same lines, the translation being what they read.
    history_append(&app, "今天我们来聊一聊本地语音识别。", "Today let's talk about local speech recognition.", 1);
    history_append(&app, "所有的计算都在这台电脑上完成，", "All of the computing happens on this computer,", 1);
    app.view_h = 200;
    app.cursor_inside = 1;  // the control bar shows
    KitView* view = kit_view_create(app.view_w, app.view_h, &kOverlayViewHandlers, &app);
    bool ok = save(view, (int)app.view_w, (int)app.view_h, out + "/overlay.png");
    kit_view_destroy(&view);
    return ok;
}

// The overlay of a program folder without a recognition model: the hint says so and where to.
bool overlay_hint_shot(const std::string& out) {
    static Overlay app{};
    overlay_defaults(&app);
    config_defaults(&app.config);
    overlay_build_fonts(&app);
    AppHintFacts facts{};
    facts.audio_open = 1;
    facts.models_dir = "/opt/tarnquil/models";
    facts.start_error = "";
    app_hint_text(&facts, app.hint, sizeof app.hint);
    KitView* view = kit_view_create(app.view_w, app.view_h, &kOverlayViewHandlers, &app);
    bool ok = save(view, (int)app.view_w, (int)app.view_h, out + "/overlay-hint.png");
    kit_view_destroy(&view);
    return ok;
}

// A catalogue item; `present` writes its file into the program folder.
void add_item(const char* dir, const char* path, const char* kind, const char* group, const char* label, uint64_t size,
              bool present) {
    UpdateState* u = update_state();
    ResourceItem& it = u->items[u->item_count];
    it = ResourceItem{};
    snprintf(it.path, sizeof it.path, "%s", path);
    snprintf(it.kind, sizeof it.kind, "%s", kind);
    snprintf(it.group, sizeof it.group, "%s", group);
    snprintf(it.label, sizeof it.label, "%s", label);
    snprintf(it.version, sizeof it.version, "1.0");
    snprintf(it.platform, sizeof it.platform, "any");
    it.size = size;
    it.applicable = 1;
    it.status = present ? kItemCurrent : kItemNeeded;
    u->item_count = u->item_count + 1;
    if (!present) return;
    std::string file = std::string(dir) + "/" + path;
    plat_mkdirs(file.substr(0, file.rfind('/')).c_str(), 0);
    // Sparse files of the listed size: the settings window shows what the disk holds.
    if (FILE* f = fopen(file.c_str(), "wb")) {
        if (ftruncate(fileno(f), (off_t)size) != 0) fprintf(stderr, "screenshots: %s stays empty\n", file.c_str());
        fclose(f);
    }
}

bool guide_shot(const std::string& out, const char* dir) {
    update_init(nullptr);
    UpdateState* u = update_state();
    snprintf(u->program_dir, sizeof u->program_dir, "%s", dir);
    const char* asr = "models/sherpa-onnx-streaming-zipformer-bilingual-zh-en-2023-02-20/";
    const char* names[] = {"encoder-epoch-99-avg-1.int8.onnx", "decoder-epoch-99-avg-1.onnx",
                           "joiner-epoch-99-avg-1.int8.onnx", "tokens.txt"};
    const uint64_t sizes[] = {182u << 20, 13u << 20, 3u << 20, 60u << 10};
    for (int i = 0; i < 4; ++i)
        add_item(dir, (std::string(asr) + names[i]).c_str(), "model", "asr_bilingual", "中英双语识别", sizes[i], true);
    add_item(dir, "models/punct-ct-transformer-zh-en-int8/model.int8.onnx", "model", "punct",
             "标点 中英 CT-Transformer", 72u << 20, false);
    add_item(dir, "models/opus-mt-zh-en/encoder_model_quantized.onnx", "model", "mt_zh_en", "翻译 中→英", 52u << 20,
             true);
    add_item(dir, "models/opus-mt-en-zh/encoder_model_quantized.onnx", "model", "mt_en_zh", "翻译 英→中", 52u << 20,
             false);
    add_item(dir, "bin/linux/libonnxruntime.so", "runtime", "", "ONNX Runtime", 21u << 20, true);
    add_item(dir, "bin/linux/libsherpa-onnx-c-api.so", "runtime", "", "sherpa-onnx", 4u << 20, true);
    u->statuses_final = 1;
    u->selected_model = 4;
    u->phase = kPhaseDownloading;
    u->busy = 1;
    u->progress = 0.42f;
    u->bytes_total = 72u << 20;
    u->bytes_done = (uint64_t)(0.42 * (72u << 20));
    set_update_status(kUiStatusDownloading, kUiModelPunct, 1, 1);

    static AppConfig config;
    config_defaults(&config);
    config.onboard_done = 1;
    tq_guide_t* guide = guide_create(&config, DialogHooks{});
    if (!guide) return false;
    guide->speed = 2.4f * 1048576;
    guide->height = 520;
    bool ok = save(guide->view, (int)kGuideWidth, (int)guide->height, out + "/guide.png");
    u->busy = 0;
    u->phase = kPhaseIdle;
    guide_destroy(&guide);
    return ok;
}

// No update server and nothing installed: what is on disk, the failed check, nothing called ready.
bool guide_offline_shot(const std::string& out, const char* dir) {
    update_init(nullptr);
    UpdateState* u = update_state();
    snprintf(u->program_dir, sizeof u->program_dir, "%s", dir);
    u->phase = kPhaseFailed;
    set_update_status(kUiStatusService, kUiHttpCannotConnect);
    static AppConfig config;
    config_defaults(&config);
    tq_guide_t* guide = guide_create(&config, DialogHooks{});
    if (!guide) return false;
    guide->height = 520;
    bool ok = save(guide->view, (int)kGuideWidth, (int)guide->height, out + "/guide-offline.png");
    guide_destroy(&guide);
    update_init(nullptr);
    return ok;
}

// Six installed models on a 1366 x 768 screen: the window keeps to the work area and the list
// is scrolled to its end, where the update row is.
bool settings_768_shot(const std::string& out, const char* dir) {
    update_init(nullptr);
    const char* groups[] = {"asr_zh", "asr_en", "asr_bilingual", "mt_zh_en", "mt_en_zh", "punct"};
    const char* labels[] = {"中文识别", "英文识别", "中英双语识别", "翻译 中→英", "翻译 英→中", "标点 中英"};
    for (int i = 0; i < 6; ++i) {
        std::string path = std::string("models/") + groups[i] + "/model.onnx";
        add_item(dir, path.c_str(), "model", groups[i], labels[i], 40u << 20, true);
    }
    update_state()->statuses_final = 1;
    static AppConfig config;
    config_defaults(&config);
    config.translate = 1;
    tq_settings_t* dlg = settings_create(&config, DialogHooks{});
    if (!dlg) return false;
    dlg->height = settings_height();
    dlg->view_h = settings_view_height_for(dlg->height, 768);
    dlg->scroll = dlg->height - dlg->view_h;
    kit_view_size(dlg->view, 560, dlg->view_h);
    bool ok = save(dlg->view, 560, (int)dlg->view_h, out + "/settings-768.png");
    settings_destroy(&dlg);
    update_init(nullptr);
    return ok;
}

// With the catalogue of the guide's picture: its installed models show as rows.
bool settings_shot(const std::string& out) {
    static AppConfig config;
    config_defaults(&config);
    config.translate = 1;
    tq_settings_t* dlg = settings_create(&config, DialogHooks{});
    if (!dlg) return false;
    float h = settings_height();
    kit_view_size(dlg->view, 560, h);
    dlg->height = h;
    dlg->view_h = h;
    bool ok = save(dlg->view, 560, (int)h, out + "/settings.png");
    settings_destroy(&dlg);
    return ok;
}

// Where a user would have installed the program, for a user of their own.
bool about_shot(const std::string& out) {
    plat_set_program_dir("/opt/tarnquil");
    plat_set_env("HOME", "/home/user");
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "LOCALAPPDATA"}) plat_set_env(name, nullptr);
    tq_about_t* dlg = about_create();
    if (!dlg) return false;
    bool ok = save(dlg->view, 480, 376, out + "/about.png");
    about_destroy(&dlg);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: tq_screenshots OUT_DIR\n");
        return 2;
    }
    kit_init();  // the desktop's interface font when a display is there
    std::string out = argv[1];
    char dir[] = "/tmp/tq-shots.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    plat_set_program_dir(dir);
    plat_set_env("XDG_CONFIG_HOME", dir);  // no autostart entry of the machine shows
    bool ok = true;
    for (int lang : {kUiLangZh, kUiLangEn}) {
        ui_set_lang(lang);
        plat_set_program_dir(dir);  // the about window's picture moved it
        g_suffix = lang == kUiLangEn ? "-en" : "";
        ok = overlay_shot(out) && ok;
        ok = overlay_hint_shot(out) && ok;
        ok = guide_offline_shot(out, dir) && ok;
        ok = guide_shot(out, dir) && ok;
        ok = settings_shot(out) && ok;
        ok = settings_768_shot(out, dir) && ok;
        ok = about_shot(out) && ok;
    }
    std::string rm = std::string("rm -rf '") + dir + "'";
    if (system(rm.c_str()) != 0) fprintf(stderr, "screenshots: %s left behind\n", dir);
    return ok ? 0 : 1;
}
