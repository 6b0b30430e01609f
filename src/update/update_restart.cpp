/*
 * Hands a staged update to a platform script and later picks up the report of a copy that failed.
 * restart_to_update writes the script into the program folder, creates the lock file and starts
 * the script; true means it is running, and ending the program is left to the caller.
 * restart_report_failed_install consumes the report and raises the flag that
 * restart_install_failed returns, so that answer means something only after the report was looked
 * for.
 */
#include "update/update_restart.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/app_log.h"
#include "base/text_utf8.h"
#include "platform/platform.h"
#include "update/catalog.h"
#include "update/manifest_paths.h"
#include "update/update_state.h"

namespace {
constexpr size_t kReportMax = 16 * 1024;

std::atomic<int> g_install_failed{0};

// Length of the line at `s` up to `end` (or the text's end), without the CR of a CR LF line end:
// the Windows script writes its report that way.
size_t line_length(const char* s, const char* end) {
    // The last line may lack a newline, hence strlen. "1.2\r\n" gives 3.
    size_t n = end ? (size_t)(end - s) : strlen(s);
    while (n > 0 && s[n - 1] == '\r') --n;
    return n;
}
}  // namespace

size_t restart_script_text(const char* version_dir, const char* program_file, char* out, size_t cap) {
    const char* names[32] = {};
    const char* suffixes[16] = {};
    // Stopping at 31 names and 15 suffixes leaves the last slot of each array null, which marks
    // the end of the list.
    for (int i = 0; i + 1 < 32 && manifest_reserved_name(i); ++i) names[i] = manifest_reserved_name(i);
    for (int i = 0; i + 1 < 16 && manifest_reserved_suffix(i); ++i) suffixes[i] = manifest_reserved_suffix(i);
    return plat_restart_script_text(PlatRestartScript{version_dir, program_file, names, suffixes}, out, cap);
}

bool restart_to_update() {
    if (!program_update_pending() && !staging_marker_exists()) return false;
    UpdateState* s = update_state();
    // The download job tests `stop` before each item and each retry, so no further item starts
    // once the restart is under way.
    s->stop = 1;
    char version[64], name[64], program[256];
    update_copy_text(s->manifest_version, version, sizeof version);
    sanitise_version(version, name, sizeof name);
    update_copy_text(s->program_file, program, sizeof program);
    if (!program[0]) snprintf(program, sizeof program, "%s", kPlatProgramName);

    char text[4096];
    size_t len = restart_script_text(name, program, text, sizeof text);
    char script[1000], lock[1000];
    snprintf(script, sizeof script, "%s/%s", s->program_dir, kRestartScriptName);
    snprintf(lock, sizeof lock, "%s/%s", s->program_dir, kUpdateLockName);
    // An empty script text or an unknown program folder ends here; with an empty folder the path
    // would start at the root.
    FILE* f = len && s->program_dir[0] ? fopen(script, "wb") : nullptr;
    if (!f) return false;
    bool written = fwrite(text, 1, len, f) == len;
    // Buffered bytes may reach the disk only at fclose, so its result counts too: a script cut
    // short must not be started.
    if (fclose(f) != 0 || !written) return false;
    // The lock is created before the script starts, so it is already there when the script runs.
    if (FILE* l = fopen(lock, "wb")) fclose(l);
    // A script that did not start would leave the program quitting for nothing.
    if (plat_start_restart_script(script) != kPlatOk) {
        plat_remove(lock);
        plat_remove(script);
        return false;
    }
    set_update_status(kUiStatusRestarting);
    return true;
}

bool restart_report_failed_install() {
    const char* dir = update_state()->program_dir;
    if (!dir[0]) return false;
    char path[1000];
    snprintf(path, sizeof path, "%s/%s", dir, kUpdateFailedName);
    FileBytes report{};
    int read = plat_file_read_all(path, kReportMax, &report);
    if (read == kReadMissing) return false;
    // The first line names the staged version; the first non-empty line after it is what the copy said.
    char version[64] = "", words[400] = "";
    // A report that exists but cannot be read still counts as a failed install; the log then uses
    // its fallback words.
    if (read == kReadOk) {
        const char* text = (const char*)report.data;
        const char* end = strchr(text, '\n');
        size_t n = line_length(text, end);
        text_copy(version, n + 1 < sizeof version ? n + 1 : sizeof version, text);
        // `line` points at the newline before the line under test. For "1.4.2\n\nDisk full\n" the
        // first round finds length 0 and the second copies "Disk full"; a report of one line skips
        // the loop.
        for (const char* line = end; line && !words[0]; line = strchr(line + 1, '\n')) {
            const char* next = strchr(line + 1, '\n');
            size_t len = line_length(line + 1, next);
            if (len) text_copy_whole(words, len + 1 < sizeof words ? len + 1 : sizeof words, line + 1);
        }
    }
    plat_file_free(&report);
    // Removing the report makes each failure show once, not at every start.
    plat_remove(path);
    app_log("[update] 上次暂存的更新 %s 未能安装：%s", version[0] ? version : "-", words[0] ? words : "复制失败");
    g_install_failed = 1;
    set_update_status(kUiStatusLastFailed);
    return true;
}

bool restart_install_failed() { return g_install_failed != 0; }
