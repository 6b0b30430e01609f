// The updater's one process-wide record and the catalogue of downloadable files it holds.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "base/ui_text.h"

struct AppConfig;
struct PlatThread;

constexpr int kMaxItems = 128;
constexpr size_t kPathCap = 1200;

enum ItemStatus : int32_t { kItemUnchecked = -1, kItemCurrent = 0, kItemNeeded = 1, kItemStaged = 2 };
enum UpdatePhase : int32_t {
    kPhaseIdle = 0,
    kPhaseChecking = 1,
    kPhaseChecked = 2,
    kPhaseDownloading = 3,
    kPhaseFinished = 4,
    kPhaseFailed = 5,
};
// kJobDefaults: the models of the public list's default groups that the settings do not switch off.
enum JobSelection : int32_t { kJobAll = 0, kJobProgram = 3, kJobModelGroup = 4, kJobDefaults = 5 };

// One downloadable file as the manifest lists it, with its install state on this machine.
struct ResourceItem {
    char path[256];  // relative to the program directory; for kind "app" the file name only
    char url[512];
    char version[64];
    char platform[16];
    char kind[16];
    char group[64];
    char label[128];
    char sha256[72];
    char signature[132];   // program and runtime items: 128 hex digits (update_sign.h); empty when none
    uint64_t size;         // 0: not given
    uint64_t approx_size;  // the publisher's rounded figure, shown before the real size is known; 0: none
    int32_t applicable;
    int32_t status;  // ItemStatus; read and written through item_status / item_set_status
};

// The last task started: its thread, its entry operation and the one argument.
struct UpdateTask {
    PlatThread* thread;
    void (*entry)(int arg);
    int arg;
};

struct UpdateState {
    char program_dir[900];  // root of every path below (plat_home_dir's data folder); empty when unknown
    char base_url[256];
    char token[128];
    // TQ_MODELS_MIRROR, else the setting: stands in for the publishers' host of the public models.
    char models_mirror[256];
    // 1 while the catalogue is the public models' list (no update server is configured).
    std::atomic<int> public_catalogue;
    // The public list's groups fetched without asking, separated by spaces; written with the catalogue.
    char default_groups[256];
    // The built-in key of program and runtime signatures: set at start-up, read by the task.
    uint8_t sign_key[32];
    int32_t sign_key_set;  // 0: the build has no key, so no program or runtime item is staged
    std::atomic<int> auto_download;
    char program_file[256];
    char status_text[192];     // the status line in Chinese
    char status_text_en[192];  // the same line in English (update_copy_status reads the one shown)
    std::atomic<int> phase;
    // A running job's share of its bytes, 0..1: those of the finished items and of the file in
    // flight (a resumed part included) over `bytes_total`; 1 once the job has ended.
    std::atomic<float> progress;
    char manifest_version[64];
    char last_error[96];
    std::atomic<int> busy;
    std::atomic<int> stop;
    UpdateTask task;
    std::atomic<int> net_started;
    std::atomic<int> statuses_final;
    ResourceItem items[kMaxItems];
    std::atomic<int> item_count;
    // Catalogue index of the model whose group a download of kJobModelGroup takes; written only
    // when such a task is granted (update_task_start), so it stays put while the job runs.
    std::atomic<int> selected_model;
    char current_part[kPathCap + 60];
    std::atomic<uint64_t> bytes_done;
    std::atomic<uint64_t> bytes_total;
};

UpdateState* update_state();
// Fills the record at start-up: program directory, base URL, token and models mirror from the
// settings (or the built-in ones), automatic download, "未检查更新". A null `cfg` keeps the built-in values.
void update_init(const AppConfig* cfg);

// The texts and the catalogue are written by the update task while the UI thread reads them;
// this lock (held briefly, never across network or hashing work) keeps either from a half-written
// value. It may be taken again by the thread that holds it.
void update_lock();
void update_unlock();
struct UpdateGuard {
    UpdateGuard() { update_lock(); }
    ~UpdateGuard() { update_unlock(); }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;
};
// Copies one of the record's texts (or sets it, cut at its capacity) under the lock.
void update_copy_text(const char* field, char* out, size_t cap);
void update_set_text(char* field, size_t cap, const char* value);
int item_status(const ResourceItem* item);
void item_set_status(ResourceItem* item, int status);

// One argument of a status line, in each language: plain text (the same in both), a number, a
// text of the tables, or a text of its own per language (a catalogue label and its model's name).
struct StatusArg {
    char text[kUiLangCount][192] = {};
    StatusArg() = default;
    StatusArg(const char* plain);
    StatusArg(long long number);
    StatusArg(UiText id);
    StatusArg(const char* zh, const char* en);
};
// Writes the status line `id` (its conversions, whatever their letter, take the arguments in
// order) in both languages, each cut at 191 bytes.
void set_update_status(UiText id, const StatusArg& a = {}, const StatusArg& b = {}, const StatusArg& c = {},
                       const StatusArg& d = {});
// The status line in the language shown now, under the lock.
void update_copy_status(char* out, size_t cap);

// <program dir>/<path>, every "\" turned into "/".
void resource_local_path(const ResourceItem* item, char* out, size_t cap);
// The staging folder name for a manifest version: spaces, "/", ":", "\", double quotes, "%", "&",
// "^", "|", "<", ">", "*", "?" and control characters become "_", and so does a leading "." (so
// that neither "." nor ".." can name the program directory or its parent).
void sanitise_version(const char* version, char* out, size_t cap);
// <program dir>/updates/<sanitised manifest version>.
void staging_dir(char* out, size_t cap);
// Creates every folder above the last component of `path`; failures show at the following write.
void make_parent_dirs(const char* path);
// First line of a version marker (at most 63 bytes, CR and LF stripped); empty when unreadable.
void read_version_marker(const char* path, char out[64]);
// Deletes "<file>.tqver".
void remove_version_marker(const char* file);
