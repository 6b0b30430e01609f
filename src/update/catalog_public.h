// The public models: res/public_models.json, embedded in the program, lists every file the engines
// read at its publisher. Without an update server the catalogue is filled from it; a mirror that
// keeps the publishers' paths may stand in for their host.
#pragma once
#include <cstddef>

#include "update/manifest.h"

// `url` with its scheme and host replaced by `mirror` (an http(s) address, perhaps with a path of
// its own); unchanged when the mirror is empty or `url` is not absolute.
void public_models_mirrored(const char* url, const char* mirror, char* out, size_t cap);
// Whether `mirror` may stand in for the publishers: empty, or http(s)://host[...] without spaces,
// quotes or control characters.
bool public_models_mirror_valid(const char* mirror);
// Reads the embedded list into items[0..kMaxItems) with every address mirrored; only model files
// are kept (program and runtime items never come from it). `defaults` gets the groups fetched
// without asking, separated by spaces. False when the list is missing.
bool public_models_read(const char* mirror, ResourceItem* items, ManifestRead* out, char* defaults,
                        size_t defaults_cap);
// The host the first item is fetched from ("huggingface.co", or the mirror's), for the guide.
void public_models_host(const ResourceItem* items, int count, char* out, size_t cap);
