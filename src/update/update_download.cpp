#include "update/update_download.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/app_log.h"
#include "base/sha256.h"
#include "platform/platform.h"
#include "update/catalog.h"
#include "update/catalog_usage.h"
#include "update/download_preflight.h"
#include "update/http_client.h"
#include "update/manifest_paths.h"
#include "update/update_sign.h"
#include "update/update_state.h"
#include "update/update_task.h"

namespace {
constexpr size_t kAppendBlock = 256 * 1024;
constexpr size_t kHashBlock = 64 * 1024;
constexpr size_t kWriteBuffer = 256 * 1024;

UpdateState& S() { return *update_state(); }

// An item's name as a status line shows it in each language.
StatusArg label_arg(const ResourceItem* item) { return StatusArg(item->label, item_label_in(kUiLangEn, item)); }

// The body goes to the chunk file and into the digest as it arrives, so a finished file is never
// read a second time. `digest` starts with the bytes already in the part file; a full (200) answer
// starts it over.
struct FileSink {
    HttpSink sink;
    FILE* file;
    Sha256 digest;
    const char* part;
    uint64_t offset;    // of the request; the chunk continues the part from there
    bool write_failed;  // the disk, not the network, ended the transfer
};

// `progress` as the running job's share of its bytes. Update task thread only.
struct JobProgress {
    uint64_t weight;     // bytes_total
    uint64_t finished;   // weights of the items installed so far
    uint64_t item_size;  // of the item in flight; 0: unknown, it counts once finished
    uint64_t item_kept;  // bytes of its part file that the answer in flight continues
};
JobProgress g_progress;

// The finished items and the bytes of the item in flight (never more than its size), short of 1
// until the job ends.
void publish_progress(uint64_t item_bytes) {
    JobProgress& p = g_progress;
    if (!p.weight) return;
    uint64_t item = p.item_size ? (item_bytes < p.item_size ? item_bytes : p.item_size) : 0;
    double share = (double)(p.finished + item) / (double)p.weight;
    S().progress = share < 0.99 ? (float)share : 0.99f;
}

// An answer of 206 continues the part on disk, whose length is what the request asked to skip;
// any other answer starts the file over.
void progress_answer(unsigned status) {
    char part[sizeof S().current_part];
    update_copy_text(S().current_part, part, sizeof part);
    long long kept = status == 206 && part[0] ? plat_file_size(part) : 0;
    g_progress.item_kept = kept > 0 ? (uint64_t)kept : 0;
    publish_progress(g_progress.item_kept);
}

size_t file_write(HttpSink* sink, const void* data, size_t n) {
    FileSink* f = reinterpret_cast<FileSink*>(sink);
    size_t written = fwrite(data, 1, n, f->file);
    if (written < n) f->write_failed = true;
    sha256_update(&f->digest, data, written);
    publish_progress(g_progress.item_kept + f->sink.received + written);
    return written;
}

// A full answer to a range request starts the file over, so the part goes before the first byte
// lands in the chunk: a chunk left behind then always continues the part it is merged with, also
// when this answer breaks off or the program is killed during it.
void file_begin(HttpSink* sink, unsigned status) {
    FileSink* f = reinterpret_cast<FileSink*>(sink);
    if (status == 200) {
        sha256_init(&f->digest);
        if (f->offset) plat_remove(f->part);
    }
    progress_answer(status);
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

// How one request for an item's bytes ended.
enum FetchOutcome {
    kFetchDone,         // a 200 or 206 whose whole body is in the chunk
    kFetchNoChunk,      // the chunk file cannot be created
    kFetchUnreachable,  // no answer came: the server cannot be reached
    kFetchBroken,       // the connection broke during the body
    kFetchFailed,       // any other failure: a status code, a refused range, a full disk
};

// One request for the bytes from `offset` on, streamed into a fresh chunk file.
FetchOutcome fetch_chunk(const ResourceItem* item, const ItemFiles& files, FileSink* sink, uint64_t offset,
                         unsigned* status) {
    *status = 0;
    sink->file = fopen(files.chunk, "wb");
    if (!sink->file) return kFetchNoChunk;
    static thread_local char buffer[kWriteBuffer];
    setvbuf(sink->file, buffer, _IOFBF, sizeof buffer);
    sink->sink.received = 0;
    sink->offset = offset;
    sink->write_failed = false;
    char url[kPathCap];
    resolve_item_url(item->url, url, sizeof url);
    bool fetched = http_fetch(url, &sink->sink, status, 0, offset);
    bool closed = fclose(sink->file) == 0;
    sink->file = nullptr;
    if (fetched && closed && (*status == 200 || *status == 206)) return kFetchDone;
    int failure = http_last_failure();
    if (*status == 0 && (failure == kHttpNoHost || failure == kHttpTimeout || failure == kHttpNoResponse))
        return kFetchUnreachable;
    if ((*status == 200 || *status == 206) && failure == kHttpBodyBroken && !sink->write_failed && closed)
        return kFetchBroken;
    return kFetchFailed;
}

enum ItemOutcome { kItemInstalled, kItemFailed, kItemBroken, kItemUnreachable };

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
    // Code the program will run comes only with the signature of the built-in key.
    if (const char* why = is_program_item(item) ? update_sign_refusal(item) : nullptr) {
        app_log("[update] 签名无效，已拒绝：%s（%s）", item->path, why);
        set_update_status(kUiStatusBadSignature, label_arg(item));
        return kItemFailed;
    }
    ItemFiles files;
    int landing = item_landing(item);
    bool staged = landing == kLandProgram || landing == kLandRuntime;
    if (landing == kLandRefused || !item_files(item, staged, &files)) {
        set_update_status(kUiStatusUnsafePath, label_arg(item));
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
    FileSink sink{{file_write, file_begin, 0}, nullptr, {}, files.part, 0, false};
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

    unsigned status = 0;
    FetchOutcome fetched = fetch_chunk(item, files, &sink, offset, &status);
    if (fetched == kFetchFailed && status == 416 && offset) {
        // The server will not continue this part (its file may have changed): one start from 0.
        plat_remove(files.part);
        sha256_init(&sink.digest);
        offset = 0;
        fetched = fetch_chunk(item, files, &sink, offset, &status);
    }
    if (fetched == kFetchNoChunk) {
        set_update_status(kUiStatusCannotWrite, label_arg(item));
        return kItemFailed;
    }
    if (fetched == kFetchUnreachable) return kItemUnreachable;
    if (fetched != kFetchDone) {
        set_update_status(kUiStatusHttpFailed, label_arg(item), status);
        return fetched == kFetchBroken ? kItemBroken : kItemFailed;
    }
    uint64_t received = sink.sink.received;
    if (status == 206 && offset) {
        if (!merge_chunk(files.part, files.chunk)) {
            set_update_status(kUiStatusResumeFailed, label_arg(item));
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
        set_update_status(kUiStatusSizeMismatch, label_arg(item));
        return kItemFailed;
    }
    if (item->sha256[0] || staged) {
        uint8_t digest[32];
        char hex[65];
        sha256_final(&sink.digest, digest);
        sha256_hex(digest, hex);
        if (!item->sha256[0] || !digest_matches(item->sha256, hex)) {
            plat_remove(files.part);
            set_update_status(kUiStatusHashMismatch, label_arg(item));
            return kItemFailed;
        }
        if (staged) set_staged_mode(item, landing, files.part);
    }
    if (plat_rename(files.part, files.target) != kPlatOk) {
        set_update_status(kUiStatusReplaceFailed, label_arg(item));
        return kItemFailed;
    }
    remove_version_marker(files.target);
    item_set_status(item, kItemCurrent);
    if (staged) mark_staged();
    *received_out = received;
    return kItemInstalled;
}

// Why the last job on this thread left items undone for want of the server, and its selection:
// the end of the task retries that job.
enum LostServer { kLostNone, kLostBroken, kLostUnreachable };
thread_local LostServer t_lost = kLostNone;
thread_local int t_lost_selection = 0;

constexpr uint32_t kRetryPausesMs[] = {5000, 20000, 60000, 180000};  // growing: a few, then no more
constexpr uint32_t kRetryPollMs = 20;
const uint32_t* g_retry_pauses = kRetryPausesMs;  // set before a task starts, read by it
int g_retry_count = (int)(sizeof kRetryPausesMs / sizeof kRetryPausesMs[0]);

// Waits `ms` while no other task starts and shutdown does not begin; then takes `busy` for the
// retry. False (and `busy` not taken) when anything else came first.
bool retry_pause(uint32_t ms) {
    uint64_t until = plat_tick_ms() + ms;
    while (plat_tick_ms() < until) {
        if (S().stop || S().busy) return false;
        plat_sleep_ms(kRetryPollMs);
    }
    int idle = 0;
    return !S().stop && S().busy.compare_exchange_strong(idle, 1);
}

void download_task(int selection) {
    download_job(selection);
    download_end_task();
}
}  // namespace

void download_end_task() {
    for (int attempt = 0;; ++attempt) {
        LostServer lost = t_lost;
        t_lost = kLostNone;
        bool retry = lost != kLostNone && attempt < g_retry_count && !S().stop;
        if (retry) {
            uint32_t pause = g_retry_pauses[attempt];
            if (lost == kLostUnreachable && S().public_catalogue)
                set_update_status(kUiStatusMirrorRetry);
            else if (lost == kLostUnreachable)
                set_update_status(kUiStatusServerRetry);
            app_log("[update] %u 秒后自动重试下载（第 %d 次）", (pause + 999) / 1000, attempt + 1);
        } else if (lost != kLostNone && attempt > 0) {
            app_log("[update] 自动重试 %d 次后仍未下载完成，不再重试", attempt);
        }
        // While the task waits it holds nothing: a press of the user's starts a task at once.
        S().busy = 0;
        if (!retry || !retry_pause(g_retry_pauses[attempt])) return;
        download_job(t_lost_selection);
    }
}

void download_set_retry_pauses(const uint32_t* pauses_ms, int count) {
    g_retry_pauses = pauses_ms ? pauses_ms : kRetryPausesMs;
    g_retry_count = pauses_ms ? count : (int)(sizeof kRetryPausesMs / sizeof kRetryPausesMs[0]);
}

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

bool start_group_download(int index) { return update_task_start(download_task, kJobModelGroup, index); }

bool download_job(int selection) {
    int total = count_job_items(selection);
    if (total == 0) {
        S().phase = kPhaseFinished;
        S().progress = 1;
        set_update_status(kUiStatusNothingToDo);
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
    g_progress = JobProgress{weight, 0, 0, 0};
    S().bytes_total = weight;
    S().phase = kPhaseDownloading;
    S().progress = 0;
    S().bytes_done = 0;
    set_current_part("");
    int installed = 0, failed = 0;
    StatusArg first_failure;
    LostServer lost = kLostNone;
    for (int i = 0; i < S().item_count; ++i) {
        ResourceItem* item = &S().items[i];
        if (S().stop || !job_matches(item, selection) || !resource_needs_download(item)) continue;
        set_update_status(kUiStatusDownloading, label_arg(item), installed + 1, total);
        g_progress.item_size = item->size;
        g_progress.item_kept = 0;
        publish_progress(0);
        uint64_t received = 0;
        ItemOutcome outcome = download_item(item, &received);
        if (outcome == kItemUnreachable) {
            // The rest of the queue would fail the same way and bury the reason under its names.
            char words[96];
            update_copy_text(S().last_error, words, sizeof words);
            app_log("[update] 更新服务器无法连接（%s），下载停在 %s", words, item->label);
            lost = kLostUnreachable;
            break;
        }
        if (outcome != kItemInstalled) {
            if (outcome == kItemBroken) lost = kLostBroken;
            if (!failed++) {
                update_copy_text(S().status_text, first_failure.text[kUiLangZh], sizeof first_failure.text[0]);
                update_copy_text(S().status_text_en, first_failure.text[kUiLangEn], sizeof first_failure.text[0]);
            }
            continue;
        }
        ++installed;
        S().bytes_done += item->size ? item->size : received;
        set_current_part("");
        g_progress.finished += item->size ? item->size : 1;
        g_progress.item_size = 0;
        publish_progress(0);
    }
    // A model whose files all arrived is ready only once it passes the engines' pre-flight.
    StatusArg refusal;
    int refused = lost == kLostNone ? download_preflight(selection, &refusal) : 0;
    S().phase = kPhaseFinished;
    S().progress = 1;
    set_current_part("");
    // The closing message is the job's last word: a server that went away, else the first failure
    // (the file and why) when any item failed, a lone item's failure as it stands.
    if (lost == kLostUnreachable && S().public_catalogue)
        set_update_status(kUiStatusMirrorHint);
    else if (lost == kLostUnreachable)
        set_update_status(kUiStatusServerDown);
    else if (refused)
        set_update_status(kUiStatusModelRefused, refusal);
    else if (failed == 1 && total == 1)
        set_update_status(kUiStatusPlain, first_failure);
    else if (failed == 1)
        set_update_status(kUiStatusPartDone, installed, total, first_failure);
    else if (failed > 1)
        set_update_status(kUiStatusPartFailed, installed, total, failed, first_failure);
    else if (installed < total)
        set_update_status(kUiStatusStopped, installed, total);
    else
        set_update_status(update_staged() ? kUiStatusStaged : kUiStatusDone);
    t_lost = lost;
    t_lost_selection = selection;
    return installed > 0;
}
