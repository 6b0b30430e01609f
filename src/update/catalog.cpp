/*
 * Answers which catalogue files are present, intact, staged or still to be fetched, by comparing
 * the item list with the disk. The queries share the state behind S(), and the exported ones that
 * walk the list take an UpdateGuard; some call each other while holding it, so the guard must nest
 * on one thread. Three kinds of position must not be mixed: a catalogue index, an ordinal among
 * model items, and a group number in order of first appearance. Download questions go through
 * resource_needs_download, which may store its finding in the item.
 */
#include "update/catalog.h"

#include <cstdio>
#include <cstring>

#include "base/config.h"
#include "base/sha256.h"
#include "platform/platform.h"
#include "update/manifest_paths.h"

namespace {
UpdateState& S() { return *update_state(); }

bool applicable(const ResourceItem* item) { return item && item->applicable; }
bool is_model(const ResourceItem* item) { return applicable(item) && strcmp(item->kind, "model") == 0; }

// True when the local file exists, is non-empty and has the expected size (any size when none is given).
bool size_matches(const ResourceItem* item, const char* path) {
    long long size = plat_file_size(path);
    if (size <= 0 || plat_dir_exists(path)) return false;
    return item->size == 0 || (uint64_t)size == item->size;
}

// Size is compared before the digest, so a file of the wrong length is rejected without being read
// through. An item without a digest passes on size alone.
bool file_matches(const ResourceItem* item, const char* path) {
    if (!size_matches(item, path)) return false;
    if (!item->sha256[0]) return true;
    char hex[65];
    return file_sha256(path, hex) && digest_matches(item->sha256, hex);
}

// An item without a group is a group of its own: empty names never match, and only the pointer
// test makes it equal to itself.
bool same_group(const ResourceItem* a, const ResourceItem* b) {
    return a == b || (a->group[0] && b->group[0] && strcmp(a->group, b->group) == 0);
}

// `word` is one of the space-separated words of `list`.
bool listed_word(const char* list, const char* word) {
    size_t n = strlen(word);
    if (!n) return false;
    // Both ends of a hit must be word borders. Looking for "asr_en" in "asr_en2 asr_en", the hit
    // at 0 fails on the '2', the search resumes at 6, and the hit at 8 ends the list and counts.
    for (const char* p = list; (p = strstr(p, word)) != nullptr; p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == 0 || p[n] == ' ')) return true;
    return false;
}

// Catalogue index of the n-th item that passes `take`, or -1.
template <typename Take>
int nth_index(int n, Take take) {
    if (n < 0) return -1;
    int count = S().item_count;
    // n drops only on items that pass, since && stops first. With n = 1 and passing items at 2 and
    // 5, index 2 lowers n to 0 and 5 is returned.
    for (int i = 0; i < count; ++i)
        if (take(&S().items[i]) && n-- == 0) return i;
    return -1;
}

// Catalogue index of the first model item of each group, in order of first appearance.
int group_first_index(int n) {
    // Groups a, b, a and an empty one at indexes 0 to 3 give first indexes 0, 1 and 3. The inner
    // scan compares addresses, so items must lie in S().items.
    return nth_index(n, [](const ResourceItem* item) {
        if (!is_model(item)) return false;
        for (const ResourceItem* prev = S().items; prev < item; ++prev)
            if (is_model(prev) && same_group(prev, item)) return false;
        return true;
    });
}

// Group members need not be adjacent, so the whole list is walked. The guard stays held because
// `counts` may write an item's status.
template <typename Count>
int count_in_group(int n, Count counts) {
    UpdateGuard guard;
    int first = group_first_index(n);
    if (first < 0) return 0;
    int count = S().item_count, total = 0;
    for (int i = 0; i < count; ++i) {
        ResourceItem* item = &S().items[i];
        if (is_model(item) && same_group(item, &S().items[first])) total += counts(item) ? 1 : 0;
    }
    return total;
}
}  // namespace

// When the file cannot be opened `out` is left untouched; after a read error it holds the digest
// of the part read, so use it only on true.
bool file_sha256(const char* path, char out[65]) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    // One block per thread: concurrent hashes do not overwrite each other's data, and 64 KiB stay
    // off the stack.
    static thread_local unsigned char block[64 * 1024];
    Sha256 h;
    sha256_init(&h);
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) sha256_update(&h, block, n);
    bool ok = !ferror(f);
    fclose(f);
    uint8_t digest[32];
    sha256_final(&h, digest);
    sha256_hex(digest, out);
    return ok;
}

bool digest_matches(const char* expected, const char* actual) {
    for (;; ++expected, ++actual) {
        char a = *expected, b = *actual;
        if (a >= 'A' && a <= 'F') a = (char)(a - 'A' + 'a');
        if (b >= 'A' && b <= 'F') b = (char)(b - 'A' + 'a');
        // A shorter text fails here too, because its terminator differs from the other's digit;
        // neither is read past its end.
        if (a != b) return false;
        if (!a) return true;
    }
}

int item_landing(const ResourceItem* item) {
    char program[sizeof S().program_file];
    update_copy_text(S().program_file, program, sizeof program);
    return manifest_classify(item->kind, item->path, program).landing;
}

bool is_program_item(const ResourceItem* item) {
    int landing = item_landing(item);
    return landing == kLandProgram || landing == kLandRuntime;
}

// Reads the disk but stores nothing; the caller sets the status. An installed match wins over a
// staged copy.
int resource_evaluate(const ResourceItem* item) {
    char path[kPathCap];
    resource_local_path(item, path, sizeof path);
    if (file_matches(item, path)) return kItemCurrent;
    return resource_staged(item) ? kItemStaged : kItemNeeded;
}

// Asks only for a non-empty file, so a cut or outdated one is present as well;
// resource_needs_download judges the content.
bool resource_present(const ResourceItem* item) {
    if (!applicable(item)) return false;
    char path[kPathCap];
    resource_local_path(item, path, sizeof path);
    return plat_file_size(path) > 0 && !plat_dir_exists(path);
}

// Anything that is not a program item answers false before the staging folder is looked at.
bool resource_staged(const ResourceItem* item) {
    if (!item || !is_program_item(item)) return false;
    char dir[900], path[kPathCap];
    staging_dir(dir, sizeof dir);
    snprintf(path, sizeof path, "%s/%s", dir, item->path);
    return file_matches(item, path);
}

// A status already stored is returned without touching the disk, so a file changed later goes
// unnoticed until its status is set again.
bool resource_needs_download(ResourceItem* item) {
    if (!applicable(item)) return false;
    int status = item_status(item);
    if (status == kItemUnchecked) {
        // Until statuses are final only the size is compared, which avoids hashing, and the
        // provisional answer is not stored.
        if (!S().statuses_final) {
            char path[kPathCap];
            resource_local_path(item, path, sizeof path);
            return !size_matches(item, path);
        }
        status = resource_evaluate(item);
        item_set_status(item, status);
    }
    return status == kItemNeeded;
}

bool staging_marker_exists() {
    char dir[900], path[1000];
    staging_dir(dir, sizeof dir);
    snprintf(path, sizeof path, "%s/.ready", dir);
    return plat_file_exists(path);
}

bool update_staged() {
    // The marker settles the question without the guard and without hashing staged files.
    if (staging_marker_exists()) return true;
    UpdateGuard guard;
    for (int i = 0; i < S().item_count; ++i)
        if (applicable(&S().items[i]) && resource_staged(&S().items[i])) return true;
    return false;
}

bool program_update_pending() {
    UpdateGuard guard;
    for (int i = 0; i < S().item_count; ++i) {
        ResourceItem* item = &S().items[i];
        if (applicable(item) && is_program_item(item) && resource_needs_download(item)) return true;
    }
    return false;
}

bool catalogue_has_models() { return model_item_at(0) != nullptr; }

// The guard ends on return while the pointer still leads into the shared list; a caller that needs
// the item to stay put must hold its own guard.
ResourceItem* model_item_at(int n) {
    UpdateGuard guard;
    int i = nth_index(n, is_model);
    return i < 0 ? nullptr : &S().items[i];
}

// The inverse of model_item_at: with models at catalogue indexes 1, 3 and 4, index 3 gives ordinal
// 1.
int model_ordinal_of(int index) {
    UpdateGuard guard;
    if (index < 0 || index >= S().item_count || !is_model(&S().items[index])) return -1;
    int n = 0;
    for (int i = 0; i < index; ++i) n += is_model(&S().items[i]);
    return n;
}

// n is a model ordinal here, not a group number.
const char* model_category(int n) {
    const ResourceItem* item = model_item_at(n);
    if (!item || !item->group[0]) return "other";
    if (strncmp(item->group, "asr_", 4) == 0) return "asr";
    if (strncmp(item->group, "mt_", 3) == 0) return "mt";
    if (strcmp(item->group, "punct") == 0) return "punct";
    return "other";
}

bool model_enabled(int n) {
    const ResourceItem* item = model_item_at(n);
    return item && !model_disabled(item->group);
}

int model_group_count() {
    UpdateGuard guard;
    int n = 0;
    while (group_first_index(n) >= 0) ++n;
    return n;
}

ResourceItem* model_group_first(int n) {
    UpdateGuard guard;
    int i = group_first_index(n);
    return i < 0 ? nullptr : &S().items[i];
}

int group_item_count(int n) {
    // The download check runs for its side effect of storing a status once statuses are final; the
    // comma then counts the item regardless.
    return count_in_group(n, [](ResourceItem* item) { return resource_needs_download(item), true; });
}

int group_present_count(int n) {
    return count_in_group(n, [](ResourceItem* item) { return resource_needs_download(item), resource_present(item); });
}

int group_needed_count(int n) { return count_in_group(n, resource_needs_download); }

uint64_t group_size(int n) {
    UpdateGuard guard;
    int first = group_first_index(n);
    if (first < 0) return 0;
    uint64_t total = 0;
    for (int i = 0; i < S().item_count; ++i) {
        const ResourceItem* item = &S().items[i];
        if (is_model(item) && same_group(item, &S().items[first])) total += item->size;
    }
    return total;
}

uint64_t group_size_shown(int n, bool* approximate) {
    UpdateGuard guard;
    *approximate = false;
    int first = group_first_index(n);
    if (first < 0) return 0;
    uint64_t total = 0;
    for (int i = 0; i < S().item_count; ++i) {
        ResourceItem* item = &S().items[i];
        if (!is_model(item) || !same_group(item, &S().items[first])) continue;
        char path[kPathCap];
        resource_local_path(item, path, sizeof path);
        long long on_disk = plat_file_size(path);
        // Sizes of 100 from the manifest, 40 from a checked file on disk and 60 from the rounded
        // figure give 160 + 40 = 200, marked approximate.
        if (item->size) {
            total += item->size;
        } else if (on_disk > 0 && resource_present(item) && !resource_needs_download(item)) {
            total += (uint64_t)on_disk;
        } else {
            total += item->approx_size;
            *approximate = true;
        }
    }
    return total;
}

// Returns the catalogue index of the first present file of the n-th distinct group name; one
// present file is enough.
int installed_group_at(int n) {
    UpdateGuard guard;
    const char* seen[kMaxItems];
    int distinct = 0;
    for (int i = 0; i < S().item_count; ++i) {
        ResourceItem* item = &S().items[i];
        if (!is_model(item) || !resource_present(item)) continue;
        bool known = false;
        for (int k = 0; k < distinct && !known; ++k) known = strcmp(seen[k], item->group) == 0;
        if (known) continue;
        // Tested before the name is added: with groups a, a, b present at 0 to 2 and n = 1, index
        // 0 is recorded, 1 is known, and 2 is returned.
        if (distinct == n) return i;
        if (distinct < kMaxItems) seen[distinct++] = item->group;
    }
    return -1;
}

ResourceItem* program_item_at(int n) {
    UpdateGuard guard;
    int i = nth_index(n, [](const ResourceItem* item) { return applicable(item) && is_program_item(item); });
    return i < 0 ? nullptr : &S().items[i];
}

bool job_matches(const ResourceItem* item, int selection) {
    if (!applicable(item)) return false;
    switch (selection) {
    case kJobAll: return true;
    case kJobProgram: return is_program_item(item);
    case kJobModelGroup: {
        // selected_model is a catalogue index and may be out of range, which matches nothing.
        int chosen = S().selected_model;
        if (chosen < 0 || chosen >= S().item_count || !is_model(item)) return false;
        return same_group(item, &S().items[chosen]);
    }
    case kJobDefaults:
        return is_model(item) && listed_word(S().default_groups, item->group) && !model_disabled(item->group);
    default: return false;
    }
}

int count_job_items(int selection) {
    UpdateGuard guard;
    int n = 0;
    for (int i = 0; i < S().item_count; ++i) {
        ResourceItem* item = &S().items[i];
        if (job_matches(item, selection) && resource_needs_download(item)) ++n;
    }
    return n;
}

bool catalogue_models_ready() {
    UpdateGuard guard;
    for (int n = 0;; ++n) {
        ResourceItem* item = model_item_at(n);
        if (!item) return false;
        // Presence is read from the disk each time, whereas the download check may answer from a
        // stored status, so both are asked.
        if (strncmp(item->group, "asr_", 4) == 0 && model_enabled(n) && resource_present(item) &&
            !resource_needs_download(item))
            return true;
    }
}
