/*
 * Holds the updater's single record, fills it from settings, environment and built-in values, and
 * derives file paths from it. update_init has to run first, because the paths start at the
 * program_dir it sets. Texts are copied in and out under one lock, while item statuses are
 * accessed atomically without it.
 */
#include "update/update_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/config.h"
#include "base/config_token.h"
#include "base/env.h"
#include "base/text_utf8.h"
#include "build_settings.h"
#include "platform/platform.h"
#include "update/update_sign.h"

namespace {
UpdateState g_state;
// Recursive because a caller already inside an UpdateGuard may call update_copy_text or
// update_set_text, which lock again; a plain mutex would not allow that.
std::recursive_mutex g_lock;

void copy_without_trailing_slashes(char* out, size_t cap, const char* url) {
    text_copy(out, cap, url);
    size_t n = strlen(out);
    while (n > 0 && out[n - 1] == '/') out[--n] = 0;
}

// Bytes from 0x80 up pass, so UTF-8 text survives. The first test also catches 0, which strchr
// would match as the terminator.
bool unsafe_in_name(unsigned char c) { return c < 0x20 || c == 0x7f || strchr(" /:\\\"%&^|<>*?", c) != nullptr; }
}  // namespace

UpdateState* update_state() { return &g_state; }

void update_init(const AppConfig* cfg) {
    UpdateGuard guard;
    UpdateState* s = &g_state;
    // Models and data land in the user's data folder, which is the program folder of a portable copy.
    if (plat_home_dir(kPlatHomeData, s->program_dir, sizeof s->program_dir) != kPlatOk) s->program_dir[0] = 0;
    const char* url = cfg && cfg->update_url[0] ? cfg->update_url : TQ_BUILTIN_UPDATE_URL;
    copy_without_trailing_slashes(s->base_url, sizeof s->base_url, url);
    // A sealed token that this machine cannot open is no token: it is never sent as it stands.
    const char* token = cfg ? cfg->update_token : "";
    if (!token[0] || strncmp(token, kTokenSealPrefix, strlen(kTokenSealPrefix)) == 0) token = TQ_BUILTIN_UPDATE_TOKEN;
    text_copy(s->token, sizeof s->token, token);
    // The environment variable takes precedence over the setting, and with neither the mirror is
    // empty.
    const char* mirror = env_text("TQ_MODELS_MIRROR");
    copy_without_trailing_slashes(s->models_mirror, sizeof s->models_mirror,
                                  mirror ? mirror
                                  : cfg  ? cfg->models_mirror
                                         : "");
    s->public_catalogue = 0;
    s->sign_key_set = update_sign_key_from_hex(TQ_UPDATE_PUBKEY, s->sign_key);
    s->auto_download = cfg && cfg->auto_update != 0;
    text_copy(s->program_file, sizeof s->program_file, kPlatProgramName);  // "tarnquil.exe" on Windows
    text_copy(s->status_text, sizeof s->status_text, "未检查更新");
    s->phase = kPhaseIdle;
    s->progress = 0;
    s->manifest_version[0] = 0;
    s->last_error[0] = 0;
    s->stop = 0;
    s->statuses_final = 0;
    s->item_count = 0;
    // 0 is a valid catalogue index, so -1 stands for no selection.
    s->selected_model = -1;
    s->current_part[0] = 0;
    s->bytes_done = 0;
    s->bytes_total = 0;
}

void update_lock() { g_lock.lock(); }
void update_unlock() { g_lock.unlock(); }

void update_copy_text(const char* field, char* out, size_t cap) {
    UpdateGuard guard;
    text_copy(out, cap, field);
}

void update_set_text(char* field, size_t cap, const char* value) {
    UpdateGuard guard;
    text_copy(field, cap, value);
}

// The field is a plain int32_t, which keeps ResourceItem copyable; atomicity comes from going
// through this pair of functions for every access shared between threads.
int item_status(const ResourceItem* item) { return std::atomic_ref<const int32_t>(item->status).load(); }

void item_set_status(ResourceItem* item, int status) { std::atomic_ref<int32_t>(item->status).store(status); }

void set_update_status(const char* fmt, ...) {
    // Formatting into a local buffer keeps the lock short and lets an argument point at the
    // current status text.
    char text[sizeof g_state.status_text];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    update_set_text(g_state.status_text, sizeof g_state.status_text, text);
}

void resource_local_path(const ResourceItem* item, char* out, size_t cap) {
    snprintf(out, cap, "%s/%s", g_state.program_dir, item->path);
    for (char* p = out; *p; ++p)
        if (*p == '\\') *p = '/';
}

void sanitise_version(const char* version, char* out, size_t cap) {
    // At most 63 bytes are kept, whatever the caller's capacity, to match the 64-byte version
    // fields.
    text_copy(out, cap < 64 ? cap : 64, version);
    for (char* p = out; *p; ++p)
        if (unsafe_in_name((unsigned char)*p)) *p = '_';
    // Separators are already replaced, so only the first dot matters: ".." becomes "_." and "../x"
    // becomes "_._x".
    if (out[0] == '.') out[0] = '_';
}

void staging_dir(char* out, size_t cap) {
    char version[64];
    char name[64];
    update_copy_text(g_state.manifest_version, version, sizeof version);
    sanitise_version(version, name, sizeof name);
    snprintf(out, cap, "%s/updates/%s", g_state.program_dir, name);
}

void make_parent_dirs(const char* path) {
    char dir[kPathCap];
    text_copy(dir, sizeof dir, path);
    char* cut = strrchr(dir, '/');
    // With no slash, or only a leading one as in "/a", there is no folder to create; "a/b/c.bin"
    // creates "a/b".
    if (!cut || cut == dir) return;
    *cut = 0;
    plat_mkdirs(dir, 0);
}

void read_version_marker(const char* path, char out[64]) {
    out[0] = 0;
    FILE* f = fopen(path, "rb");
    if (!f) return;
    // On an empty file fgets leaves the buffer as it was, and after a read error its content is
    // indeterminate, so it is cleared again.
    if (!fgets(out, 64, f)) out[0] = 0;
    fclose(f);
    size_t n = strlen(out);
    while (n > 0 && (out[n - 1] == '\r' || out[n - 1] == '\n')) out[--n] = 0;
}

void remove_version_marker(const char* file) {
    char marker[kPathCap + 8];
    snprintf(marker, sizeof marker, "%s.tqver", file);
    plat_remove(marker);
}
