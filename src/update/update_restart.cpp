#include "update/update_restart.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "update/catalog.h"
#include "update/update_state.h"

namespace {
// The script's own folder is the program directory. It waits while the lock exists, waits two
// seconds more for the exiting program to let go of its files, copies the staging folder over
// the program directory (modes kept; up to 15 attempts a second apart), deletes both staging
// markers and every staged version, starts the program and deletes itself.
constexpr const char* kScript =
    "#!/bin/sh\n"
    "# Installs a staged update of Tarnquil once the program has exited.\n"
    "DST=$(cd \"$(dirname \"$0\")\" && pwd) || exit 1\n"
    "VER=%s\n"
    "EXE=%s\n"
    "while [ -e \"$DST/update.lock\" ]; do sleep 1; done\n"
    "sleep 2\n"
    "n=0\n"
    "until cp -Rp \"$DST/updates/$VER/.\" \"$DST/\" 2>/dev/null; do\n"
    "  n=$((n + 1))\n"
    "  [ \"$n\" -ge 15 ] && break\n"
    "  sleep 1\n"
    "done\n"
    "rm -f \"$DST/.ready\" \"$DST/updates/$VER/.ready\"\n"
    "rm -rf \"$DST/updates\"\n"
    "\"$DST/$EXE\" </dev/null >/dev/null 2>&1 &\n"
    "rm -f \"$0\"\n";

// 'text' with every ' written as '\'' : the shell reads it back as the exact bytes.
bool shell_quote(const char* text, char* out, size_t cap) {
    size_t n = 0;
    auto put = [&](const char* s) {
        for (; *s; ++s) {
            if (n + 1 >= cap) return false;
            out[n++] = *s;
        }
        return true;
    };
    if (!put("'")) return false;
    for (const char* p = text; *p; ++p) {
        char one[2] = {*p, 0};
        if (!put(*p == '\'' ? "'\\''" : one)) return false;
    }
    if (!put("'")) return false;
    out[n] = 0;
    return true;
}
}  // namespace

size_t restart_script_text(const char* version_dir, const char* program_file, char* out, size_t cap) {
    char version[64 * 4 + 3], program[256 * 4 + 3];
    if (!shell_quote(version_dir, version, sizeof version) || !shell_quote(program_file, program, sizeof program))
        return 0;
    int n = snprintf(out, cap, kScript, version, program);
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
    if (!program[0]) snprintf(program, sizeof program, "tarnquil");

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
