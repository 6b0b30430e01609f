// Where the bytes of a manifest entry may land. The path decides, not the kind the server
// declares: the program file and the runtime folder hold code and are only ever staged and
// verified; the updater's own files, the settings and the staging folder are never an item.
#pragma once
#include <cstddef>

enum ManifestLanding : int {
    kLandRefused = 0,
    kLandProgram = 1,  // the program file: staged, SHA-256 required, executable
    kLandRuntime = 2,  // in the runtime folder (or declared "runtime"): staged, SHA-256 required
    kLandModel = 3,    // under "models/": in place
    kLandData = 4,     // anywhere else in the program directory: in place
};

// The verdict on one entry; `reason` names a refusal (empty otherwise), for the log.
struct ManifestVerdict {
    int landing;  // ManifestLanding
    const char* reason;
};

// A path an entry may name: relative, non-empty, without control bytes and without a ".."
// component ("/" and "\" both separate components).
bool manifest_path_safe(const char* path);

// Decides an entry by its path first: names are compared without case and without trailing
// dots and spaces (as Windows opens them), "." and empty components are dropped. `program_file`
// is the manifest's program name (may be empty); the built-in one of this system counts always.
ManifestVerdict manifest_classify(const char* kind, const char* path, const char* program_file);

// The updater's and the settings' own files beside the program (n from 0; null past the last),
// and the suffixes of the files it keeps beside an item: neither is ever an item or staged.
const char* manifest_reserved_name(int n);
const char* manifest_reserved_suffix(int n);

// The kind an item gets for a landing: "app" and "runtime" for staged code, else `kind` as given.
const char* manifest_landing_kind(int landing, const char* kind);
