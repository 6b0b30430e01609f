/*
 * After a download, collects the distinct model folders of the selected items and puts the
 * complete ones of a known kind through model_preflight. A refused folder is undone by
 * forget_folder, which changes the shared UpdateState so that its items are needed again. The
 * first refusal also fills `why` in both languages; later ones are deleted, logged and counted.
 */
#include "update/download_preflight.h"

#include <cstdio>
#include <cstring>

#include "base/app_log.h"
#include "base/text_utf8.h"
#include "platform/platform.h"
#include "update/catalog.h"
#include "update/catalog_usage.h"
#include "update/model_preflight.h"
#include "update/update_state.h"

namespace {
UpdateState& S() { return *update_state(); }

// "models/<name>" of a model file's path; false for a path not below such a folder.
bool folder_of(const char* path, char* out, size_t cap) {
    if (strncmp(path, "models/", 7) != 0) return false;
    const char* end = strchr(path + 7, '/');
    // For "models/abc/x.bin" the folder is 10 characters and needs a `cap` of 11. "models//x" is
    // refused for its empty name.
    if (!end || end == path + 7 || (size_t)(end - path) + 1 > cap) return false;
    memcpy(out, path, (size_t)(end - path));
    out[end - path] = 0;
    return true;
}

bool in_folder(const ResourceItem* item, const char* folder) {
    size_t n = strlen(folder);
    // The slash test keeps "models/a" from claiming files of "models/ab".
    return strncmp(item->path, folder, n) == 0 && item->path[n] == '/';
}

// Every catalogue file of the folder is on disk as listed.
bool folder_complete(const char* folder) {
    for (int i = 0; i < S().item_count; ++i) {
        ResourceItem* item = &S().items[i];
        // The job's selection plays no part here: an unselected file that is not current also
        // holds back the check of its folder.
        if (item->applicable && in_folder(item, folder) && resource_evaluate(item) != kItemCurrent) return false;
    }
    return true;
}

// Removes only files the catalogue lists as applicable; anything else in the folder stays.
void forget_folder(const char* folder) {
    for (int i = 0; i < S().item_count; ++i) {
        ResourceItem* item = &S().items[i];
        if (!item->applicable || !in_folder(item, folder)) continue;
        char path[kPathCap];
        resource_local_path(item, path, sizeof path);
        plat_remove(path);
        remove_version_marker(path);
        item_set_status(item, kItemNeeded);
    }
}
}  // namespace

int download_preflight(int selection, StatusArg* why) {
    *why = StatusArg();
    int refused = 0;
    char done[kMaxItems][128];
    int done_count = 0;
    for (int i = 0; i < S().item_count; ++i) {
        ResourceItem item;
        {
            UpdateGuard guard;
            // The copy lets the path and label be used below without holding the guard during the
            // model check.
            item = S().items[i];
        }
        char folder[128];
        if (!job_matches(&S().items[i], selection) || strcmp(item.kind, "model") != 0 ||
            !folder_of(item.path, folder, sizeof folder))
            continue;
        bool seen = false;
        for (int k = 0; k < done_count && !seen; ++k) seen = strcmp(done[k], folder) == 0;
        if (seen) continue;
        // Recorded before the checks, so a folder that is incomplete or of no known kind is not
        // examined again for its other files.
        text_copy(done[done_count++], sizeof done[0], folder);
        PreflightKind kind = preflight_kind_of_folder(folder);
        if (kind == kPreflightNone || !folder_complete(folder)) continue;
        char dir[kPathCap];
        snprintf(dir, sizeof dir, "%s/%s", S().program_dir, folder);
        // A folder the catalogue describes only in part (a server updating one file) is judged by
        // the engine when it loads; only a refusal of what is there deletes it.
        UiWhy check;
        if (model_preflight(kind, dir, &check) != kPreflightRefused) continue;
        char reason[2 * kUiWhyCap];
        ui_why_format(&check, kUiLangZh, reason, sizeof reason);
        app_log("[update] %s 未通过模型检查，已删除：%s", folder, reason);
        forget_folder(folder);
        if (refused++ == 0) {
            char line[sizeof item.label + sizeof reason + 8];
            snprintf(line, sizeof line, "%s：%s", item.label, reason);
            text_copy_whole(why->text[kUiLangZh], sizeof why->text[0], line);
            // `reason` is reused for English here, so the log line and the Chinese text must be
            // finished first.
            ui_why_format(&check, kUiLangEn, reason, sizeof reason);
            snprintf(line, sizeof line, "%s: %s", item_label_in(kUiLangEn, &item), reason);
            text_copy_whole(why->text[kUiLangEn], sizeof why->text[0], line);
        }
    }
    return refused;
}
