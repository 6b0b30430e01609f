// One program per program folder: a second start asks the first to come forward and ends, so two
// programs never share one settings file, one transcript or one download of the guide.
#include "app/app.h"
#include "base/app_log.h"
#include "dialogs/about.h"
#include "dialogs/guide.h"
#include "dialogs/settings.h"
#include "kit/kit.h"
#include "platform/platform.h"

namespace {
PlatInstance* g_instance = nullptr;  // UI thread

void raise(KitWindow* window) {
    if (window) kit_window_raise(window);
}
}  // namespace

bool app_instance_take() {
    char dir[1024];
    // Installed, each user runs one program of their own: the lock is in their data folder.
    // Where that folder cannot be made, the program folder itself is locked.
    if (plat_home_dir(kPlatHomeData, dir, sizeof dir) != kPlatOk || plat_mkdirs(dir, 1) != kPlatOk)
        if (plat_program_dir(dir, sizeof dir) != kPlatOk) return true;
    bool elsewhere = false;
    g_instance = plat_instance_acquire(dir, &elsewhere);
    if (elsewhere) {
        bool asked = plat_instance_call(dir) == kPlatOk;
        app_log("[ui] 这个程序文件夹里的 Tarnquil 已在运行%s，这次启动就此结束",
                asked ? "，已请它到前面来" : "（没能请它到前面来）");
        return false;
    }
    // A lock the system refused stops nobody: the program runs as it did before there was one.
    if (!g_instance) app_log("[ui] 拿不到程序文件夹的运行锁 %s/%s", dir, kPlatInstanceLockName);
    return true;
}

void app_instance_serve(App* app) {
    if (!plat_instance_called(g_instance)) return;
    app_log("[ui] 又一次启动请求把窗口带到前面");
    raise(app->window);
    if (settings_visible(app->settings_dlg)) raise(settings_window(app->settings_dlg));
    if (guide_visible(app->guide)) raise(guide_window(app->guide));
    if (about_visible(app->about_dlg)) raise(about_window(app->about_dlg));
}

void app_instance_release() { plat_instance_release(&g_instance); }
