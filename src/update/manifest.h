// The update manifest: one JSON document listing every downloadable file. It is read by a small
// scanner of our own, not a general JSON parser, and turned into the catalogue.
#pragma once
#include <cstddef>

#include "update/update_state.h"

constexpr size_t kManifestMaxBytes = 262143;
constexpr size_t kManifestEntryMax = 2047;  // bytes from "{" to "}" inclusive

// Reads the string value after the first `"key"` anywhere in `text` (numbers, true, false and
// null read as absent). Escapes: \n, \r, \t, and a backslash before any other character gives
// that character. Values of 1024 raw bytes or more are absent. Answers whether it was present.
bool manifest_string(const char* text, const char* key, char* out, size_t cap);

// A path an entry may name: relative, non-empty, without control bytes and without a ".."
// component ("/" and "\" both separate components).
bool manifest_path_safe(const char* path);

// What a manifest yields: its version and the accepted entries, in order.
struct ManifestRead {
    char version[64];        // "unknown" when absent
    char program_file[256];  // file name of the last applicable "app" entry; empty when none
    int count;
    int refused;  // entries skipped for an unsafe path
};
// Scans a NUL-terminated manifest into items[0..kMaxItems). Needs no state but the platform name.
void manifest_read(const char* text, ResourceItem* items, ManifestRead* out);

// Starts the update check on the task thread; false when a task is already running.
bool start_update_check();
// The check itself (the task body): fetch, rebuild the catalogue, evaluate every file, report;
// with automatic download on, downloads what is missing. Clears `busy` on every path.
void check_for_updates();
