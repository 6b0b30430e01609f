// The update manifest: one JSON document listing every downloadable file. It is read by a small
// scanner of our own, not a general JSON parser, and turned into the catalogue.
#pragma once
#include <cstddef>

#include "update/manifest_paths.h"
#include "update/update_state.h"

constexpr size_t kManifestMaxBytes = 262143;
constexpr size_t kManifestEntryMax = 2047;  // bytes from "{" to "}" inclusive

// Reads the string value after the first `"key"` anywhere in `text` (numbers, true, false and
// null read as absent). Escapes: \n, \r, \t, and a backslash before any other character gives
// that character. Values of 1024 raw bytes or more are absent. Answers whether it was present.
bool manifest_string(const char* text, const char* key, char* out, size_t cap);

// What a manifest yields: its version and the accepted entries, in order.
struct ManifestRead {
    char version[64];        // "unknown" when absent
    char program_file[256];  // file name of the last applicable "app" entry; empty when none
    int count;
    int refused;  // entries skipped for a path no item may name (manifest_classify)
};
// Scans a NUL-terminated manifest into items[0..kMaxItems). Needs no state but the platform's
// names. Every entry's kind is the one its path gives (manifest_landing_kind); the refused ones
// are logged in one line with their number and the first of them.
void manifest_read(const char* text, ResourceItem* items, ManifestRead* out);

// Starts the update check on the task thread; false when a task is already running.
bool start_update_check();
// The check itself (the task body): fetch, rebuild the catalogue, evaluate every file, report;
// with automatic download on, downloads what is missing. Clears `busy` on every path.
void check_for_updates();
