// Signatures of program and runtime items. Each such manifest entry carries, under "signature",
// 128 hex digits: an Ed25519 signature, by the key whose public half the build holds
// (TQ_UPDATE_PUBKEY), of these lines (each ending in LF, the fields as the program holds them
// once the entry is read: defaults filled in, an "app" path cut to its file name):
//
//   tarnquil-update-item 1
//   kind=<kind>
//   platform=<platform>
//   path=<path>
//   size=<size in decimal, 0 when not given>
//   sha256=<sha256 as written>
//   version=<version>
//
// These decide what is staged, where, and with which bytes. The URL is not signed (the digest
// binds the bytes wherever they come from), nor is the label.
#pragma once
#include <cstddef>
#include <cstdint>

#include "update/update_state.h"

// The signed text of `item` into out; its length, or 0 when a field holds a control character
// (such an item has no signed form) or the text does not fit.
size_t update_sign_message(const ResourceItem* item, char* out, size_t cap);
// Exactly 2 * n hex digits (either case) into n bytes; false for anything else.
bool update_sign_hex(const char* hex, uint8_t* out, size_t n);
// The built-in key from the build's 64 hex digits; false (no key) for anything else, a key that
// is no point of the curve included.
bool update_sign_key_from_hex(const char* hex, uint8_t key[32]);
// Null when `item` carries a valid signature by the built-in key; otherwise why not, for the log.
const char* update_sign_refusal(const ResourceItem* item);
