/*
 * Fills a catalogue from the model list embedded in the program, pointing each address at a mirror
 * when one is given. public_models_read parses the list, drops what is not a model and rewrites
 * the rest through public_models_mirrored; public_models_host then names the host of the first
 * item.
 */
#include "update/catalog_public.h"

#include <cstdlib>
#include <cstring>

#include "base/res.h"
#include "base/text_utf8.h"
#include "update/catalog.h"

namespace {
constexpr const char* kListName = "public_models.json";

// Length of "scheme://authority" at the start of `url`; 0 when it is not an http(s) address.
size_t origin_length(const char* url) {
    const char* rest = strncmp(url, "https://", 8) == 0 ? url + 8 : strncmp(url, "http://", 7) == 0 ? url + 7 : nullptr;
    if (!rest || !*rest || *rest == '/') return 0;
    return (size_t)(rest - url) + strcspn(rest, "/?#");
}
}  // namespace

bool public_models_mirror_valid(const char* mirror) {
    if (!mirror[0]) return true;
    for (const char* p = mirror; *p; ++p)
        if ((unsigned char)*p <= 0x20 || *p == 0x7f || strchr("\"'<>\\", *p)) return false;
    return origin_length(mirror) > 0;
}

void public_models_mirrored(const char* url, const char* mirror, char* out, size_t cap) {
    // The part kept from `url` begins after its host, usually with '/', so trailing slashes of the
    // mirror are dropped to avoid doubling them.
    size_t origin = origin_length(url);
    if (!mirror[0] || !origin || !public_models_mirror_valid(mirror)) return (void)text_copy(out, cap, url);
    size_t keep = strlen(mirror);
    while (keep > 0 && mirror[keep - 1] == '/') --keep;
    // A result that would not fit is no address: empty, so that nothing is fetched from a cut one.
    if (keep + strlen(url + origin) + 1 > cap) return (void)text_copy(out, cap, "");
    memcpy(out, mirror, keep);
    text_copy(out + keep, cap - keep, url + origin);
}

bool public_models_read(const char* mirror, ResourceItem* items, ManifestRead* out, char* defaults,
                        size_t defaults_cap) {
    memset(out, 0, sizeof *out);
    if (defaults_cap) defaults[0] = 0;
    const unsigned char* data = nullptr;
    size_t size = 0;
    if (!res_find(kListName, &data, &size) || size == 0 || size > kManifestMaxBytes) return false;
    // The embedded data comes with a length, so it is copied to gain the terminating zero the text
    // parser needs.
    char* text = (char*)malloc(size + 1);
    if (!text) return false;
    memcpy(text, data, size);
    text[size] = 0;
    manifest_read(text, items, out);
    manifest_string(text, "default_groups", defaults, defaults_cap);
    free(text);
    int kept = 0;
    for (int i = 0; i < out->count; ++i) {
        ResourceItem* item = &items[i];
        if (strcmp(item->kind, "model") != 0 || is_program_item(item)) continue;
        char url[sizeof item->url];
        public_models_mirrored(item->url, mirror, url, sizeof url);
        text_copy(item->url, sizeof item->url, url);
        // Kept items move down in place; `kept` never exceeds i, so no unread item is overwritten.
        // If item 1 of 0 to 2 is dropped, item 2 moves to 1.
        if (kept != i) items[kept] = *item;
        ++kept;
    }
    out->count = kept;
    out->program_file[0] = 0;
    return kept > 0;
}

void public_models_host(const ResourceItem* items, int count, char* out, size_t cap) {
    text_copy(out, cap, "");
    if (count <= 0) return;
    const char* url = items[0].url;
    size_t origin = origin_length(url);
    if (!origin) return;
    // The search cannot fail, because a non-zero origin means the address starts with a scheme.
    const char* host = strstr(url, "://") + 3;
    size_t n = origin - (size_t)(host - url);
    if (n + 1 > cap) n = cap - 1;
    memcpy(out, host, n);
    out[n] = 0;
}
