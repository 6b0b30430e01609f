/*
 * Walks installed model files to add up their bytes and find the newest write date, and picks the
 * names and versions shown for them. Catalogue groups are measured by resolving each matching item
 * to a local path and handing it to scan_tree, which adds into a DiskUsage owned by the caller;
 * local rows take the same walk over the paths from local_model_files. Repeated paths are dropped
 * before scanning, because scan_tree counts whatever it is given. Group names come from one table,
 * with the item's own label as the fallback.
 */
#include "update/catalog_usage.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/text_utf8.h"
#include "platform/platform.h"
#include "update/catalog.h"
#include "update/catalog_local.h"

namespace {
namespace fs = std::filesystem;

struct GroupName {
    const char* group;
    UiText name;
};
constexpr GroupName kGroupNames[] = {
    {"asr_zh", kUiModelAsrZh},    {"asr_en", kUiModelAsrEn},    {"asr_bilingual", kUiModelAsrBilingual},
    {"mt_zh_en", kUiModelMtZhEn}, {"mt_en_zh", kUiModelMtEnZh}, {"punct", kUiModelPunct},
};

bool is_model(const ResourceItem* item) { return item->applicable && strcmp(item->kind, "model") == 0; }

// The identity test lets an item with an empty group match itself, while the check for a non-empty
// name keeps ungrouped items from being lumped together.
bool in_group(const ResourceItem* item, const ResourceItem* of) {
    return item == of || (of->group[0] && strcmp(item->group, of->group) == 0);
}

// Last-write date of `path` in local time; false when it cannot be told.
bool local_date(const fs::path& path, int* year, int* month, int* day) {
    std::error_code ec;
    fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec) return false;
    auto sys =
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(written));
    struct tm tm {};
    plat_local_time(std::chrono::system_clock::to_time_t(sys), &tm);
    // The struct starts zeroed and no real date has day 0, so a 0 here means no time was filled
    // in.
    if (tm.tm_mday == 0) return false;
    *year = tm.tm_year + 1900, *month = tm.tm_mon + 1, *day = tm.tm_mday;
    return true;
}

// Bytes are left alone, which lets local_model_usage take a marker's date without its size. The -1
// of kDiskUsageNone loses to any real date.
void take_newer(DiskUsage* usage, const DiskUsage& other) {
    if (other.date > usage->date)
        usage->year = other.year, usage->month = other.month, usage->day = other.day, usage->date = other.date;
}

// ASCII letters compared without case, as paths are on the file systems the models come from.
bool same_path_ignoring_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? (char)(*a + 32) : *a, y = *b >= 'A' && *b <= 'Z' ? (char)(*b + 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

void data_root(char* root, size_t cap) {
    if (plat_home_dir(kPlatHomeData, root, cap) != kPlatOk) root[0] = 0;
}
}  // namespace

// Depth is 0 at the starting path, so files at level 16 still count and those at level 17 do not.
// fs::status follows symbolic links, so this limit also ends a cycle of links.
void scan_tree(const char* path, int depth, DiskUsage* usage) {
    if (depth > kScanMaxDepth) return;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return;
    int year, month, day;
    // For a folder the date is only a gate: it never reaches `usage`, but a folder without one is
    // skipped with all it holds.
    if (!local_date(path, &year, &month, &day)) return;
    if (fs::is_directory(status)) {
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            char child[kPathCap];
            std::u8string name = it->path().filename().u8string();  // wide on Windows
            snprintf(child, sizeof child, "%s/%s", path, reinterpret_cast<const char*>(name.c_str()));
            scan_tree(child, depth + 1, usage);
        }
        return;
    }
    uintmax_t size = fs::file_size(path, ec);
    if (!ec) usage->bytes += size;
    // Numbers built this way sort like the dates: 9 March 2024 gives 20240309, which is above
    // 20240229.
    take_newer(usage, DiskUsage{0, year, month, day, year * 10000 + month * 100 + day});
}

DiskUsage model_group_usage(const ResourceItem* item) {
    DiskUsage usage = kDiskUsageNone;
    if (!item) return usage;
    UpdateGuard guard;
    const UpdateState* s = update_state();
    char path[kPathCap], earlier[kPathCap];
    for (int i = 0; i < s->item_count; ++i) {
        const ResourceItem* it = &s->items[i];
        if (!is_model(it) || !in_group(it, item)) continue;
        resource_local_path(it, path, sizeof path);
        if (!plat_file_exists(path)) continue;
        bool seen = false;
        // Items can share a local path, so the earlier matches are resolved again and compared.
        // This needs no list of paths, but the work grows with the square of the item count.
        for (int j = 0; j < i && !seen; ++j) {
            const ResourceItem* prev = &s->items[j];
            if (!is_model(prev) || !in_group(prev, item)) continue;
            resource_local_path(prev, earlier, sizeof earlier);
            seen = strcmp(earlier, path) == 0;
        }
        if (!seen) scan_tree(path, 0, &usage);
    }
    return usage;
}

bool catalogue_any_needed() {
    UpdateGuard guard;
    UpdateState* s = update_state();
    for (int i = 0; i < s->item_count; ++i)
        if (resource_needs_download(&s->items[i])) return true;
    return false;
}

UiText model_group_text(const char* group) {
    for (const GroupName& g : kGroupNames)
        if (strcmp(group, g.group) == 0) return g.name;
    return kUiNone;
}

const char* model_group_name(const ResourceItem* item) {
    if (!item) return "";
    UiText name = model_group_text(item->group);
    return name == kUiNone ? item->label : ui_text(name);
}

const char* item_label_in(int lang, const ResourceItem* item) {
    UiText name = lang == kUiLangEn ? model_group_text(item->group) : kUiNone;
    return name == kUiNone ? item->label : ui_text_in(lang, name);
}

int local_model_files(int row, char (*out)[kPathCap], int cap) {
    if (row < 0 || row >= kLocalModelCount) return 0;
    const LocalModelSpec& model = kLocalModels[row];
    int n = 0;
    for (int i = 0; i < model.file_count && n < cap && n < kLocalModelFilesMax; ++i) {
        // Each candidate is written straight into the next free slot, and `n` moves on only if it
        // is new. With A, a, B found in turn, "a" lands in slot 1, matches slot 0 and is then
        // overwritten by B, giving 2.
        if (!local_model_file(row, model.files[i].local, out[n], kPathCap)) continue;
        bool seen = false;
        for (int j = 0; j < n && !seen; ++j) seen = same_path_ignoring_case(out[j], out[n]);
        if (!seen) ++n;
    }
    return n;
}

DiskUsage local_model_usage(int row) {
    char files[kLocalModelFilesMax][kPathCap];
    int n = local_model_files(row, files, kLocalModelFilesMax);
    // Markers are summed apart so that their bytes stay out of the result; only their date is
    // merged at the end.
    DiskUsage usage = kDiskUsageNone, markers = kDiskUsageNone;
    for (int i = 0; i < n; ++i) {
        scan_tree(files[i], 0, &usage);
        char marker[kPathCap + 8];
        snprintf(marker, sizeof marker, "%.*s.tqver", (int)kPathCap, files[i]);
        scan_tree(marker, 0, &markers);
    }
    take_newer(&usage, markers);
    return usage;
}

void local_model_version(int row, char out[64]) {
    // An empty `out` means "not found yet" to each step below. A row outside the table returns it
    // empty, without the fallback text.
    out[0] = 0;
    if (row < 0 || row >= kLocalModelCount) return;
    const char* dir = kLocalModels[row].dir;
    char root[1024], marker[kPathCap + 8];
    data_root(root, sizeof root);
    // data_root leaves the root empty on failure; without this test the marker path would then
    // begin at "/".
    if (root[0]) {
        snprintf(marker, sizeof marker, "%s/%s/.tqver", root, dir);
        read_version_marker(marker, out);
    }
    if (!out[0]) {
        snprintf(marker, sizeof marker, "%s/.tqver", dir);
        read_version_marker(marker, out);
    }
    char files[kLocalModelFilesMax][kPathCap];
    int n = out[0] ? 0 : local_model_files(row, files, kLocalModelFilesMax);
    for (int i = 0; i < n && !out[0]; ++i) {
        snprintf(marker, sizeof marker, "%.*s.tqver", (int)kPathCap, files[i]);
        read_version_marker(marker, out);
    }
    if (!out[0]) text_copy(out, 64, ui_text(kUiVersionLocal));
}
