// A hash index from byte strings to int32 values, built once and then only read (the vocabulary's
// token -> id). Keys are hashed with FNV-1a.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct MtStrSlot {
    uint64_t hash;
    uint32_t key;  // offset of the key bytes in MtStrIndex::keys
    uint32_t len;
    int32_t value;
    bool used;
};

struct MtStrIndex {
    std::vector<MtStrSlot> slots;  // open addressing, a power of two long, at most half full
    std::string keys;
    size_t count = 0;
};

void mt_index_clear(MtStrIndex* index);
// Maps `key` to `value`, replacing an earlier value of the same key.
void mt_index_put(MtStrIndex* index, std::string_view key, int32_t value);
// The value of `key`, or `missing` when it has none.
int32_t mt_index_value(const MtStrIndex* index, std::string_view key, int32_t missing);
