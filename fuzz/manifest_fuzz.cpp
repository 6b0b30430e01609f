// Any bytes as a manifest: every accepted entry has a safe path that may hold its bytes, the kind
// that path gives, terminated texts, the defaults filled in, and the count stays within the catalogue.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "update/manifest.h"

namespace {
bool terminated(const char* text, size_t cap) { return memchr(text, 0, cap) != nullptr; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kManifestMaxBytes) return 0;
    std::string text((const char*)data, size);  // the check hands the scanner a NUL-terminated copy
    static ResourceItem items[kMaxItems];
    ManifestRead read;
    manifest_read(text.c_str(), items, &read);
    if (read.count < 0 || read.count > kMaxItems || !terminated(read.version, sizeof read.version)) abort();
    if (!terminated(read.program_file, sizeof read.program_file)) abort();
    for (int i = 0; i < read.count; ++i) {
        const ResourceItem& item = items[i];
        if (!terminated(item.path, sizeof item.path) || !terminated(item.url, sizeof item.url) ||
            !terminated(item.label, sizeof item.label) || !terminated(item.sha256, sizeof item.sha256))
            abort();
        if (!manifest_path_safe(item.path) || !item.kind[0] || !item.platform[0] || !item.version[0]) abort();
        if (item.status != kItemUnchecked) abort();
        ManifestVerdict verdict = manifest_classify(item.kind, item.path, read.program_file);
        if (verdict.landing == kLandRefused ||
            strcmp(manifest_landing_kind(verdict.landing, item.kind), item.kind) != 0)
            abort();
    }
    return 0;
}
