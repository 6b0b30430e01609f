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

// The script's own folder is the program directory. It waits while the lock exists, waits two
// seconds more for the exiting program to let go of its files, drops from the staging folder what
// must never be copied (this script and the updater's other files, the settings, resume state and
// markers), copies the rest over the program directory (modes kept; up to 15 attempts a second
// apart), and when every attempt failed leaves what the copy said in "update.failed" for the next
// start to report. Then it deletes both staging markers and every staged version, starts the
// program and deletes itself. All of it runs inside one function, which the shell has read whole
// before it starts: no file written over the script can change what it does.
constexpr const char* kScript =
    "#!/bin/sh\n"
    "# Installs a staged update of Tarnquil once the program has exited.\n"
    "tq_install() {\n"
    "DST=$(cd \"$(dirname \"$0\")\" && pwd) || exit 1\n"
    "VER=%s\n"
    "EXE=%s\n"
    "SRC=\"$DST/updates/$VER\"\n"
    "while [ -e \"$DST/update.lock\" ]; do sleep 1; done\n"
    "sleep 2\n"
    "for f in %s; do rm -rf \"$SRC/$f\"; done\n"
    "find \"$SRC\" -depth \\( %s \\) -exec rm -rf {} + 2>/dev/null\n"
    "n=0\n"
    "until err=$(cp -Rp \"$SRC/.\" \"$DST/\" 2>&1); do\n"
    "  n=$((n + 1))\n"
    "  [ \"$n\" -ge 15 ] && break\n"
    "  sleep 1\n"
    "done\n"
    "if [ \"$n\" -ge 15 ]; then printf '%%s\\n%%s\\n' \"$VER\" \"$err\" >\"$DST/update.failed\"; fi\n"
    "rm -f \"$DST/.ready\" \"$SRC/.ready\"\n"
    "rm -rf \"$DST/updates\"\n"
    "\"$DST/$EXE\" </dev/null >/dev/null 2>&1 &\n"
    "rm -f \"$0\"\n"
    "}\n"
    "tq_install\n"
    "exit\n";

// Text put together in a fixed buffer; `ok` turns false for good once something did not fit.
struct ScriptText {
    char* out;
    size_t cap, n;
    bool ok;
    void put(const char* s) {
        for (; *s && ok; ++s) {
            if (n + 1 >= cap)
                ok = false;
            else
                out[n++] = *s;
        }
        if (cap) out[n] = 0;
    }
    // 'text' with every ' written as '\'' : the shell reads it back as the exact bytes.
    void quoted(const char* text) {
        put("'");
        for (const char* p = text; *p; ++p) {
            char one[2] = {*p, 0};
            put(*p == '\'' ? "'\\''" : one);
        }
        put("'");
    }
};

// The words of the script's two clean-up lines: the reserved names, and a find test of the suffixes.
bool never_copied(char* names, size_t names_cap, char* suffixes, size_t suffixes_cap) {
    ScriptText a{names, names_cap, 0, true}, b{suffixes, suffixes_cap, 0, true};
    for (int i = 0; const char* name = manifest_reserved_name(i); ++i) {
        if (i) a.put(" ");
        a.quoted(name);
    }
    char pattern[32];
    for (int i = 0; const char* suffix = manifest_reserved_suffix(i); ++i) {
        snprintf(pattern, sizeof pattern, "*%s", suffix);
        b.put(i ? " -o -name " : "-name ");
        b.quoted(pattern);
    }
    return a.ok && b.ok;
}
}  // namespace

size_t restart_script_text(const char* version_dir, const char* program_file, char* out, size_t cap) {
    char version[64 * 4 + 3], program[256 * 4 + 3], names[512], suffixes[256];
    ScriptText v{version, sizeof version, 0, true}, p{program, sizeof program, 0, true};
    v.quoted(version_dir);
    p.quoted(program_file);
    if (!v.ok || !p.ok || !never_copied(names, sizeof names, suffixes, sizeof suffixes)) return 0;
    int n = snprintf(out, cap, kScript, version, program, names, suffixes);
    return n > 0 && (size_t)n < cap ? (size_t)n : 0;
}

bool restart_to_update() {
    if (!program_update_pending() && !staging_marker_exists()) return false;
    UpdateState* s = update_state();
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
    FILE* f = len && s->program_dir[0] ? fopen(script, "wb") : nullptr;
    if (!f) return false;
    bool written = fwrite(text, 1, len, f) == len;
    if (fclose(f) != 0 || !written) return false;
    if (FILE* l = fopen(lock, "wb")) fclose(l);
    const char* argv[] = {"/bin/sh", script, nullptr};
    plat_spawn_detached(argv);
    set_update_status("正在重启以完成更新");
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
    if (read == kReadOk) {
        const char* text = (const char*)report.data;
        const char* end = strchr(text, '\n');
        size_t n = end ? (size_t)(end - text) : strlen(text);
        text_copy(version, n + 1 < sizeof version ? n + 1 : sizeof version, text);
        for (const char* line = end; line && !words[0]; line = strchr(line + 1, '\n')) {
            const char* next = strchr(line + 1, '\n');
            size_t len = next ? (size_t)(next - line - 1) : strlen(line + 1);
            if (len) text_copy_whole(words, len + 1 < sizeof words ? len + 1 : sizeof words, line + 1);
        }
    }
    plat_file_free(&report);
    plat_remove(path);
    app_log("[update] 上次暂存的更新 %s 未能安装：%s", version[0] ? version : "-", words[0] ? words : "复制失败");
    g_install_failed = 1;
    set_update_status("上次的更新未能安装，详见日志");
    return true;
}

bool restart_install_failed() { return g_install_failed != 0; }
