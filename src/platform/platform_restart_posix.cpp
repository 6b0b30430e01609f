// The restart script on Linux: a shell script that installs the staged update once the program has exited.
#include <cstdio>

#include "platform/platform.h"

extern const char kPlatRestartScriptName[] = "tq_update.sh";

namespace {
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

// The words of the script's two clean-up lines: the skipped names, and a find test of the suffixes.
bool never_copied(const PlatRestartScript& in, char* names, size_t names_cap, char* suffixes, size_t suffixes_cap) {
    ScriptText a{names, names_cap, 0, true}, b{suffixes, suffixes_cap, 0, true};
    for (int i = 0; in.skip_names[i]; ++i) {
        if (i) a.put(" ");
        a.quoted(in.skip_names[i]);
    }
    char pattern[32];
    for (int i = 0; in.skip_suffixes[i]; ++i) {
        snprintf(pattern, sizeof pattern, "*%s", in.skip_suffixes[i]);
        b.put(i ? " -o -name " : "-name ");
        b.quoted(pattern);
    }
    return a.ok && b.ok;
}
}  // namespace

size_t plat_restart_script_text(const PlatRestartScript& in, char* out, size_t cap) {
    char version[64 * 4 + 3], program[256 * 4 + 3], names[512], suffixes[256];
    ScriptText v{version, sizeof version, 0, true}, p{program, sizeof program, 0, true};
    v.quoted(in.version_dir);
    p.quoted(in.program_file);
    if (!v.ok || !p.ok || !never_copied(in, names, sizeof names, suffixes, sizeof suffixes)) return 0;
    int n = snprintf(out, cap, kScript, version, program, names, suffixes);
    return n > 0 && (size_t)n < cap ? (size_t)n : 0;
}

int plat_start_restart_script(const char* path) {
    const char* argv[] = {"/bin/sh", path, nullptr};
    return plat_spawn_detached(argv);
}
