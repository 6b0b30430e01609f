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
    uint32_t key;  // offset of the key bytes in MtStrIndex::keys
    uint32_t len;
    int32_t value;
    uint32_t flags;  // kMtSlot*
};
constexpr uint32_t kMtSlotUsed = 1;
constexpr uint32_t kMtSlotValue = 2;   // the key was put (without it, it is only a prefix)
constexpr uint32_t kMtSlotPrefix = 4;  // some longer key starts with this one
// Prefixes are entered up to this length, so a long key costs at most this many extra slots.
constexpr size_t kMtPrefixDepth = 64;

struct MtStrIndex {
    std::vector<MtStrSlot> slots;  // open addressing, a power of two long, at most half full
    std::string keys;
    size_t count = 0;
};

void mt_index_clear(MtStrIndex* index);
// Maps `key` to `value`, replacing an earlier value of the same key. With `mark_prefixes`, the
// shorter prefixes of the key, up to kMtPrefixDepth bytes, are entered as well (without a value),
// so a lookup that grows a string byte by byte can stop where no key continues it.
void mt_index_put(MtStrIndex* index, std::string_view key, int32_t value, bool mark_prefixes);
// The slot of the key with this hash, or null.
const MtStrSlot* mt_index_find(const MtStrIndex* index, uint64_t hash, const char* key, size_t len);
// The value of `key`, or `missing` when it has none.
int32_t mt_index_value(const MtStrIndex* index, std::string_view key, int32_t missing);
