// A hash index from byte strings to int32 values, built once and then only read.
// Keys are hashed with FNV-1a, which can be extended one byte at a time, so the tokenizer
// hashes every prefix of a text position in a single pass.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint64_t kMtHashSeed = 0xcbf29ce484222325ull;
inline uint64_t mt_hash_step(uint64_t h, unsigned char byte) { return (h ^ byte) * 0x100000001b3ull; }
uint64_t mt_hash(std::string_view key);

struct MtStrSlot {
    uint64_t hash;
    uint32_t key;     // offset of the key bytes in MtStrIndex::keys
    uint32_t len;
    int32_t value;
    uint32_t flags;   // kMtSlot*
};
constexpr uint32_t kMtSlotUsed = 1;
constexpr uint32_t kMtSlotValue = 2;   // the key was put (without it, it is only a prefix)
constexpr uint32_t kMtSlotPrefix = 4;  // some longer key starts with this one

struct MtStrIndex {
    std::vector<MtStrSlot> slots;  // open addressing, a power of two long, at most half full
    std::string keys;
    size_t count = 0;
};

void mt_index_clear(MtStrIndex* index);
// Maps `key` to `value`, replacing an earlier value of the same key. With `mark_prefixes`, every
// shorter prefix of the key is entered as well (without a value) so lookups can stop early.
void mt_index_put(MtStrIndex* index, std::string_view key, int32_t value, bool mark_prefixes);
// The slot of the key with this hash, or null.
const MtStrSlot* mt_index_find(const MtStrIndex* index, uint64_t hash, const char* key, size_t len);
// The value of `key`, or `missing` when it has none.
int32_t mt_index_value(const MtStrIndex* index, std::string_view key, int32_t missing);
