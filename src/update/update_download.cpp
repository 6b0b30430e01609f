#include "update/update_download.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/sha256.h"
#include "platform/platform.h"
#include "update/catalog.h"
#include "update/http_client.h"
#include "update/manifest_paths.h"
#include "update/update_state.h"
#include "update/update_task.h"

namespace {
constexpr size_t kAppendBlock = 256 * 1024;
constexpr size_t kHashBlock = 64 * 1024;
constexpr size_t kWriteBuffer = 256 * 1024;

UpdateState& S() { return *update_state(); }

// The body goes to the chunk file and into the digest as it arrives, so a finished file is never
// read a second time. `digest` starts with the bytes already in the part file; a full (200) answer
// starts it over.
struct FileSink {
    HttpSink sink;
    FILE* file;
    Sha256 digest;
};

size_t file_write(HttpSink* sink, const void* data, size_t n) {
    FileSink* f = reinterpret_cast<FileSink*>(sink);
    size_t written = fwrite(data, 1, n, f->file);
    sha256_update(&f->digest, data, written);
    return written;
}

void file_begin(HttpSink* sink, unsigned status) {
    if (status == 200) sha256_init(&reinterpret_cast<FileSink*>(sink)->digest);
}

bool hash_file_into(const char* path, Sha256* digest) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    static thread_local unsigned char block[kHashBlock];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) sha256_update(digest, block, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

long long size_of(const char* path) { return plat_file_size(path); }

void set_current_part(const char* path) { update_set_text(S().current_part, sizeof S().current_part, path); }

// The files of one item: where it lands, the bytes of earlier attempts, the bytes of this one.
struct ItemFiles {
    char target[kPathCap];
    char part[kPathCap + 8];
    char chunk[kPathCap + 16];
};

// The item's path decides where it lands (staged for the program and its runtime); false when it
// may land nowhere.
bool item_files(const ResourceItem* item, bool staged, ItemFiles* files) {
    if (staged) {
        char dir[900];
        staging_dir(dir, sizeof dir);
        snprintf(files->target, sizeof files->target, "%s/%s", dir, item->path);
        for (char* p = files->target; *p; ++p)
            if (*p == '\\') *p = '/';
    } else {
        resource_local_path(item, files->target, sizeof files->target);
    }
    snprintf(files->part, sizeof files->part, "%s.part", files->target);
    snprintf(files->chunk, sizeof files->chunk, "%s.chunk", files->part);
    // Nothing is written through a symbolic link that leads out of the program directory.
    const char* root = S().program_dir;
    return root[0] && plat_path_inside(root, files->target) && plat_path_inside(root, files->part) &&
           plat_path_inside(root, files->chunk);
}

void mark_staged() {
    char dir[900], marker[1000];
    staging_dir(dir, sizeof dir);
    plat_mkdirs(dir, 0);
    snprintf(marker, sizeof marker, "%s/.ready", dir);
    if (FILE* f = fopen(marker, "wb")) fclose(f);
}

// Appends the bytes of `source` to `destination` (created when missing).
bool append_bytes(const char* destination, const char* source) {
    FILE* in = fopen(source, "rb");
    if (!in) return false;
    FILE* out = fopen(destination, "ab");
    char* block = out ? (char*)malloc(kAppendBlock) : nullptr;
    bool ok = block != nullptr;
    size_t n;
    while (ok && (n = fread(block, 1, kAppendBlock, in)) > 0) ok = fwrite(block, 1, n, out) == n;
    ok = ok && !ferror(in);
    free(block);
    fclose(in);
    if (out && fclose(out) != 0) ok = false;
    return ok;
}

void merged_name(const char* part, char* out, size_t cap) { snprintf(out, cap, "%s.merge", part); }

// The part is never extended in place: the merge is built in a copy beside it, the chunk removed,
// and the copy renamed over the part. A kill at any moment leaves the part and the chunk as they
// were, or the finished copy with the chunk gone (taken over by merge_recover), never a part
// holding some of the chunk's bytes that the next merge would repeat.
bool merge_chunk(const char* part, const char* chunk) {
    char merged[kPathCap + 16];
    merged_name(part, merged, sizeof merged);
    plat_remove(merged);
    if (!append_bytes(merged, part) || !append_bytes(merged, chunk)) {
        plat_remove(merged);
        return false;
    }
    plat_remove(chunk);
    return plat_rename(merged, part) == kPlatOk;
}

void merge_recover(const char* part, const char* chunk) {
    char merged[kPathCap + 16];
    merged_name(part, merged, sizeof merged);
    if (size_of(merged) < 0) return;
    if (size_of(chunk) < 0)
        plat_rename(merged, part);  // finished: only its rename was missing
    else
        plat_remove(merged);  // cut short: the part and the chunk are still whole
}

enum ItemOutcome { kItemInstalled, kItemFailed };

// One item, steps in order; every failure says why on the status line and leaves the resume state.
// A staged library keeps the execute bit of the file it replaces (a new one gets it); the program
// always has it.
void set_staged_mode(const ResourceItem* item, int landing, const char* part) {
    char installed[kPathCap];
    resource_local_path(item, installed, sizeof installed);
    if (landing == kLandProgram || !plat_file_exists(installed) || plat_file_executable(installed))
        plat_make_executable(part);
}

ItemOutcome download_item(ResourceItem* item, uint64_t* received_out) {
    ItemFiles files;
    int landing = item_landing(item);
    bool staged = landing == kLandProgram || landing == kLandRuntime;
    if (landing == kLandRefused || !item_files(item, staged, &files)) {
        set_update_status("路径不安全，已拒绝：%s", item->label);
        return kItemFailed;
    }
    make_parent_dirs(files.target);
    set_current_part(files.part);

    merge_recover(files.part, files.chunk);
    if (size_of(files.chunk) > 0) {
        if (size_of(files.part) > 0)
            merge_chunk(files.part, files.chunk);
        else
            plat_rename(files.chunk, files.part);
    }
    FileSink sink{{file_write, file_begin, 0}, nullptr, {}};
    sha256_init(&sink.digest);
    uint64_t offset = 0;
    long long part_size = size_of(files.part);
    if (part_size > 0) {
        if (item->size != 0 && (uint64_t)part_size < item->size && hash_file_into(files.part, &sink.digest)) {
            offset = (uint64_t)part_size;
        } else {
            plat_remove(files.part);
            sha256_init(&sink.digest);
        }
    }

    sink.file = fopen(files.chunk, "wb");
    if (!sink.file) {
        set_update_status("无法写入：%s", item->label);
        return kItemFailed;
    }
    static thread_local char buffer[kWriteBuffer];
    setvbuf(sink.file, buffer, _IOFBF, sizeof buffer);
    char url[kPathCap];
    resolve_item_url(item->url, url, sizeof url);
    unsigned status = 0;
    bool fetched = http_fetch(url, &sink.sink, &status, 0, offset);
    bool closed = fclose(sink.file) == 0;
    if (!fetched || (status != 200 && status != 206) || !closed) {
        set_update_status("下载失败：%s (HTTP %u)", item->label, status);
        return kItemFailed;
    }
    uint64_t received = sink.sink.received;
    if (status == 206 && offset) {
        if (!merge_chunk(files.part, files.chunk)) {
            set_update_status("续传写入失败：%s", item->label);
            return kItemFailed;
        }
        received += offset;
    } else {
        plat_remove(files.part);
        plat_rename(files.chunk, files.part);
    }

    // A wrong size or digest is a wrong file: it is deleted, never resumed and never installed.
    if (item->size != 0 && received != item->size) {
        plat_remove(files.part);
        set_update_status("大小不符，已丢弃：%s", item->label);
        return kItemFailed;
    }
    if (item->sha256[0] || staged) {
        uint8_t digest[32];
        char hex[65];
        sha256_final(&sink.digest, digest);
        sha256_hex(digest, hex);
        if (!item->sha256[0] || !digest_matches(item->sha256, hex)) {
            plat_remove(files.part);
            set_update_status("校验失败，已丢弃：%s", item->label);
            return kItemFailed;
        }
        if (staged) set_staged_mode(item, landing, files.part);
    }
    if (plat_rename(files.part, files.target) != kPlatOk) {
        set_update_status("替换失败：%s", item->label);
        return kItemFailed;
    }
    remove_version_marker(files.target);
    item_set_status(item, kItemCurrent);
    if (staged) mark_staged();
    *received_out = received;
    return kItemInstalled;
}

void download_task(int selection) {
    download_job(selection);
    S().busy = 0;
}
}  // namespace

bool append_file(const char* destination, const char* source) {
    if (!append_bytes(destination, source)) return false;
    plat_remove(source);
    return true;
}

uint64_t download_bytes_now() {
    char part[sizeof S().current_part];
    update_copy_text(S().current_part, part, sizeof part);
    uint64_t bytes = S().bytes_done;
    if (!part[0]) return bytes;
    char chunk[sizeof part + 8];
    snprintf(chunk, sizeof chunk, "%s.chunk", part);
    long long a = size_of(part), b = size_of(chunk);
    return bytes + (a > 0 ? (uint64_t)a : 0) + (b > 0 ? (uint64_t)b : 0);
}

bool start_download(int selection) { return update_task_start(download_task, selection); }

bool download_job(int selection) {
    int total = count_job_items(selection);
    if (total == 0) {
        S().phase = kPhaseFinished;
        S().progress = 1;
        set_update_status("没有需要下载的更新");
        return true;
    }
    uint64_t weight = 0;
    {
        UpdateGuard guard;
        for (int i = 0; i < S().item_count; ++i) {
            ResourceItem* item = &S().items[i];
            if (job_matches(item, selection) && resource_needs_download(item)) weight += item->size ? item->size : 1;
        }
    }
    S().bytes_total = weight;
    S().phase = kPhaseDownloading;
    S().progress = 0;
    S().bytes_done = 0;
    set_current_part("");
    int installed = 0, failed = 0;
    uint64_t units = 0;
    for (int i = 0; i < S().item_count; ++i) {
        ResourceItem* item = &S().items[i];
        if (S().stop || !job_matches(item, selection) || !resource_needs_download(item)) continue;
        set_update_status("下载 %s (%d/%d)", item->label, installed + 1, total);
        uint64_t received = 0;
        if (download_item(item, &received) != kItemInstalled) {
            ++failed;
            continue;
        }
        ++installed;
        S().bytes_done += item->size ? item->size : received;
        set_current_part("");
        units += item->size ? item->size : 1;
        if (weight) S().progress = units / (double)weight < 0.99 ? (float)(units / (double)weight) : 0.99f;
    }
    S().phase = kPhaseFinished;
    S().progress = 1;
    set_current_part("");
    // A failure stays the last word, so the user sees why; otherwise say whether a restart is due.
    if (!failed) set_update_status(update_staged() ? "更新已下载，重启后生效" : "更新完成");
    return installed > 0;
}
