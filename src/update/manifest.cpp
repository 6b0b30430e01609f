#include "update/manifest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/app_log.h"
#include "base/text_utf8.h"
#include "platform/platform.h"
#include "update/catalog.h"
#include "update/catalog_local.h"
#include "update/catalog_public.h"
#include "update/http_client.h"
#include "update/update_download.h"
#include "update/update_restart.h"
#include "update/update_task.h"

namespace {
// Limits the text between the quotes before escapes are resolved. A value this long is rejected,
// whereas one merely longer than the caller's buffer is cut.
constexpr size_t kRawValueMax = 1024;
constexpr size_t kSinkStart = 64 * 1024;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Grows up to one byte past the manifest bound and then takes nothing more, which ends the
// transfer: a body that never ends is not read on.
struct MemorySink {
    // Must stay the first member: memory_write gets a pointer to it and casts that back to the
    // MemorySink.
    HttpSink sink;
    char* data;
    size_t cap;
    size_t stored;
};

size_t memory_write(HttpSink* sink, const void* data, size_t n) {
    MemorySink* m = reinterpret_cast<MemorySink*>(sink);
    size_t room = kManifestMaxBytes + 1 - m->stored;
    size_t take = n < room ? n : room;
    if (take == 0) return 0;
    if (m->stored + take > m->cap) {
        size_t cap = m->cap * 2 > kManifestMaxBytes + 1 ? kManifestMaxBytes + 1 : m->cap * 2;
        char* grown = (char*)realloc(m->data, cap);
        if (!grown) return 0;
        m->data = grown;
        m->cap = cap;
    }
    memcpy(m->data + m->stored, data, take);
    m->stored += take;
    return take;
}

// The first refusal of a scan, kept for its one log line.
struct Refusal {
    char path[256];
    const char* reason;
};

// An app's name may stand on a command line: no quote or shell character in it.
bool plain_name(const char* name) {
    for (const char* p = name; *p; ++p)
        if ((unsigned char)*p < 0x20 || strchr("\"%&^|<>'", *p)) return false;
    return true;
}

// The whole number after `quoted_key` in an entry; 0 when absent or not a number.
uint64_t entry_count(const char* object, const char* quoted_key) {
    const char* key = strstr(object, quoted_key);
    const char* p = key ? strchr(key, ':') : nullptr;
    if (!p) return 0;
    ++p;
    while (is_space(*p)) ++p;
    return *p >= '0' && *p <= '9' ? strtoull(p, nullptr, 10) : 0;
}

// Fills one item from the text of one entry object; false when it is to be skipped.
bool read_entry(const char* object, ResourceItem* item, ManifestRead* out, Refusal* first) {
    memset(item, 0, sizeof *item);
    if (!manifest_string(object, "path", item->path, sizeof item->path) ||
        !manifest_string(object, "url", item->url, sizeof item->url))
        return false;
    manifest_string(object, "version", item->version, sizeof item->version);
    manifest_string(object, "sha256", item->sha256, sizeof item->sha256);
    manifest_string(object, "signature", item->signature, sizeof item->signature);
    manifest_string(object, "platform", item->platform, sizeof item->platform);
    manifest_string(object, "kind", item->kind, sizeof item->kind);
    manifest_string(object, "group", item->group, sizeof item->group);
    manifest_string(object, "label", item->label, sizeof item->label);
    item->size = entry_count(object, "\"size\"");
    item->approx_size = entry_count(object, "\"approx_size\"");
    if (!item->platform[0]) text_copy(item->platform, sizeof item->platform, "any");
    if (!item->kind[0]) text_copy(item->kind, sizeof item->kind, "data");
    if (!item->label[0]) text_copy(item->label, sizeof item->label, item->path);
    if (!item->version[0]) text_copy(item->version, sizeof item->version, "-");
    item->applicable = strcmp(item->platform, "any") == 0 || strcmp(item->platform, kPlatUpdateName) == 0;
    item->status = kItemUnchecked;
    if (strcmp(item->kind, "app") == 0) {
        // The name after the last separator of either kind ("x/\h" must not keep "\h").
        const char* name = nullptr;
        for (const char* p = item->path; *p; ++p)
            if (*p == '/' || *p == '\\') name = p;
        if (name && name[1]) memmove(item->path, name + 1, strlen(name + 1) + 1);
    }
    ManifestVerdict verdict = manifest_classify(item->kind, item->path, "");
    if (verdict.landing == kLandRefused) {
        if (out->refused++ == 0) {
            text_copy(first->path, sizeof first->path, item->path);
            first->reason = verdict.reason;
        }
        return false;
    }
    text_copy(item->kind, sizeof item->kind, manifest_landing_kind(verdict.landing, item->kind));
    if (strcmp(item->kind, "app") == 0 && item->applicable && plain_name(item->path))
        text_copy(out->program_file, sizeof out->program_file, item->path);
    return true;
}

void fail_check(UiText why) {
    update_state()->phase = kPhaseFailed;
    set_update_status(why);
}

// Evaluates every applicable item and reports; the catalogue is already in place. `may_fetch`:
// automatic download (when on) may start.
void status_pass(bool may_fetch) {
    UpdateState* s = update_state();
    s->statuses_final = 0;
    int needed = 0, program_needed = 0;
    for (int i = 0; i < s->item_count; ++i) {
        ResourceItem* item = &s->items[i];
        if (!item->applicable) continue;
        item_set_status(item, kItemUnchecked);
        char path[kPathCap];
        resource_local_path(item, path, sizeof path);
        if (plat_path_inside(s->program_dir, path)) remove_version_marker(path);
        item_set_status(item, resource_evaluate(item));
    }
    s->statuses_final = 1;
    for (int i = 0; i < s->item_count; ++i) {
        ResourceItem* item = &s->items[i];
        if (!item->applicable || item_status(item) != kItemNeeded) continue;
        ++needed;
        if (is_program_item(item)) ++program_needed;
    }
    s->phase = kPhaseChecked;
    char version[64];
    update_copy_text(s->manifest_version, version, sizeof version);
    // Staged files are not the running ones: a check says that they wait for the restart.
    bool staged = staging_marker_exists();
    if (needed == 0) {
        s->progress = 1;
        if (staged)
            set_update_status(kUiStatusStagedVersion, version);
        else
            set_update_status(kUiStatusLatest, version);
        return;
    }
    StatusArg waiting = staged ? StatusArg(kUiStatusAlsoWaiting) : StatusArg();
    // After an install that failed the program update is offered again: the line says why.
    if (program_needed && restart_install_failed())
        set_update_status(ui_plural(kUiStatusLastFailedProgram, needed), needed, version, waiting);
    else if (program_needed)
        set_update_status(ui_plural(kUiStatusProgram, needed), needed, version, waiting);
    else
        set_update_status(ui_plural(kUiStatusUpdates, needed), needed, version, waiting);
    if (may_fetch && s->auto_download) download_job(kJobAll);
}

ResourceItem g_parsed[kMaxItems];  // one task at a time

void install_catalogue(const ManifestRead& read, bool from_public_list) {
    UpdateState* s = update_state();
    UpdateGuard guard;
    s->statuses_final = 0;
    memcpy(s->items, g_parsed, sizeof(ResourceItem) * (size_t)read.count);
    s->item_count = read.count;
    s->public_catalogue = from_public_list ? 1 : 0;
    text_copy(s->manifest_version, sizeof s->manifest_version, read.version);
    if (read.program_file[0]) text_copy(s->program_file, sizeof s->program_file, read.program_file);
}

// Without an update server the catalogue is the public models' list; the status says where its
// files come from.
void public_check() {
    UpdateState* s = update_state();
    char mirror[sizeof s->models_mirror];
    update_copy_text(s->models_mirror, mirror, sizeof mirror);
    if (!public_models_mirror_valid(mirror)) {
        app_log("[update] 模型镜像地址不可用，改从发布方下载：%s", mirror);
        mirror[0] = 0;
    }
    ManifestRead read;
    char defaults[sizeof s->default_groups];
    if (!public_models_read(mirror, g_parsed, &read, defaults, sizeof defaults)) return fail_check(kUiStatusNoServer);
    install_catalogue(read, true);
    update_set_text(s->default_groups, sizeof s->default_groups, defaults);
    status_pass(false);  // not every model: the defaults at most, below
    char host[128];
    public_models_host(g_parsed, read.count, host, sizeof host);
    int needed = 0;
    for (int i = 0; i < read.count; ++i) needed += item_status(&s->items[i]) == kItemNeeded ? 1 : 0;
    if (needed)
        set_update_status(ui_plural(kUiStatusPublicCount, needed), needed, host);
    else
        set_update_status(kUiStatusPublicComplete, host);
    // Automatic download takes the default models (recognition of both languages, as the "auto"
    // mode needs, punctuation and both translations); the others wait for the guide's buttons.
    if (s->auto_download && count_job_items(kJobDefaults) > 0) download_job(kJobDefaults);
}

void check_task(int) {
    check_for_updates();
    download_end_task();  // clears busy; retries an automatic download that lost the server
}
}  // namespace

// Finds the first quoted key anywhere in the text, whatever the nesting, and copies the string
// after its colon. False, with out untouched, when the key is missing, the value is no string, or
// it is unterminated or too long.
bool manifest_string(const char* text, const char* key, char* out, size_t cap) {
    char pattern[64];
    snprintf(pattern, sizeof pattern, "\"%s\"", key);
    const char* p = strstr(text, pattern);
    if (!p) return false;
    p = strchr(p + strlen(pattern), ':');
    if (!p) return false;
    ++p;
    while (is_space(*p)) ++p;
    if (*p != '"') return false;
    const char* start = ++p;
    while (*p && *p != '"') p += (p[0] == '\\' && p[1]) ? 2 : 1;
    if (!*p || (size_t)(p - start) >= kRawValueMax) return false;
    size_t n = 0;
    for (const char* q = start; q < p; ++q) {
        char c = *q;
        if (c == '\\') {
            c = *++q;
            c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        // Keeps one byte for the terminator; what does not fit is dropped and the call still
        // succeeds.
        if (n + 1 < cap) out[n++] = c;
    }
    if (cap) out[n] = 0;
    return true;
}

void manifest_read(const char* text, ResourceItem* items, ManifestRead* out) {
    memset(out, 0, sizeof *out);
    if (!manifest_string(text, "version", out->version, sizeof out->version))
        text_copy(out->version, sizeof out->version, "unknown");
    const char* files = strstr(text, "\"files\"");
    const char* p = files ? strchr(files, '[') : nullptr;
    if (!p) return;
    ++p;
    char object[kManifestEntryMax + 1];
    Refusal first{};
    while (out->count < kMaxItems) {
        const char* open = strchr(p, '{');
        const char* close = open ? strchr(open, '}') : nullptr;
        if (!close) break;
        p = close + 1;
        size_t len = (size_t)(close - open) + 1;
        if (len > kManifestEntryMax) continue;
        memcpy(object, open, len);
        object[len] = 0;
        if (read_entry(object, &items[out->count], out, &first)) ++out->count;
    }
    // The program's name is known once every entry is read: a file of that name is the program's.
    for (int i = 0; i < out->count; ++i) {
        ResourceItem* item = &items[i];
        ManifestVerdict verdict = manifest_classify(item->kind, item->path, out->program_file);
        text_copy(item->kind, sizeof item->kind, manifest_landing_kind(verdict.landing, item->kind));
        // An installed program is updated by the package manager: its own files are not offered.
        if ((verdict.landing == kLandProgram || verdict.landing == kLandRuntime) && plat_installed())
            item->applicable = 0;
    }
    if (out->refused)
        app_log("[update] 清单里有 %d 个条目不可接受，已跳过；第一个：%s（%s）", out->refused, first.path,
                first.reason);
}

bool start_update_check() { return update_task_start(check_task, 0); }

void check_for_updates() {
    UpdateState* s = update_state();
    restart_report_failed_install();
    if (!s->base_url[0]) return public_check();
    s->phase = kPhaseChecking;
    s->progress = 0;
    update_set_text(s->last_error, sizeof s->last_error, "");
    set_update_status(kUiStatusChecking);

    MemorySink memory{{memory_write, nullptr, 0}, (char*)malloc(kSinkStart), kSinkStart, 0};
    if (!memory.data) return fail_check(kUiStatusNoBuffer);
    char url[600];
    snprintf(url, sizeof url, "%s/manifest.json", s->base_url);
    unsigned status = 0;
    bool ok = http_fetch(url, &memory.sink, &status, 0, 0);
    if (memory.stored > kManifestMaxBytes) {
        free(memory.data);
        return fail_check(kUiStatusBadManifest);
    }
    if (!ok || (status != 200 && status != 206)) {
        free(memory.data);
        s->phase = kPhaseFailed;
        // A build of this repository has no update server: without one the models come from
        // the script, which the log names for whoever starts the program with none installed.
        if (!catalogue_models_ready() && !models_ready_at(s->program_dir))
            app_log(
                "[update] 没有识别模型，更新服务器也连不上：在源码目录运行 bash tools/get_models.sh 下载模型，"
                "或按 README 的 “Getting the real models” 手动安装");
        if (status) return set_update_status(kUiStatusServiceHttp, status);
        char words[96];
        update_copy_text(s->last_error, words, sizeof words);
        return set_update_status(kUiStatusService,
                                 words[0] ? http_failure_text(http_last_failure()) : kUiHttpCannotConnect);
    }
    size_t n = (size_t)memory.sink.received;
    // A document holding a NUL byte is not JSON; the scanner would not see past it.
    if (n == 0 || n > kManifestMaxBytes || memchr(memory.data, 0, n)) {
        free(memory.data);
        return fail_check(kUiStatusBadManifest);
    }
    char* text = (char*)malloc(n + 1);
    if (!text) {
        free(memory.data);
        return fail_check(kUiStatusNoMemory);
    }
    memcpy(text, memory.data, n);
    text[n] = 0;
    free(memory.data);

    ManifestRead read;
    manifest_read(text, g_parsed, &read);
    free(text);
    install_catalogue(read, false);
    if (read.count == 0 && read.refused) {
        s->phase = kPhaseFailed;
        return set_update_status(kUiStatusUnsafePaths, read.refused);
    }
    if (read.count == 0) return fail_check(kUiStatusEmptyManifest);
    status_pass(true);
}
