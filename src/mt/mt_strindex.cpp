/*
 * Looks keys up by open addressing. The key bytes lie end to end in one string, and a used slot
 * holds the hash, the offset and length of its key there, and the value. Storing and reading share
 * one linear probe that stops only at a match or an empty slot, so storing first grows the table
 * to keep half of it free.
 */
#include "mt/mt_strindex.h"

#include <cstring>

namespace {
constexpr size_t kMinSlots = 16;

uint64_t fnv1a(std::string_view key) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : key) h = (h ^ (unsigned char)c) * 0x100000001b3ull;
    return h;
}

size_t bucket(const MtStrIndex* index, uint64_t hash) {
    return (size_t)(hash ^ (hash >> 29)) & (index->slots.size() - 1);
}

// The slot holding the key, or the empty slot where it would go.
template <class Index, class Slot>
Slot* probe(Index* index, uint64_t hash, std::string_view key) {
    size_t mask = index->slots.size() - 1;
    for (size_t i = bucket(index, hash);; i = (i + 1) & mask) {
        Slot& slot = index->slots[i];
        if (!slot.used || (slot.hash == hash && slot.len == key.size() &&
                           memcmp(index->keys.data() + slot.key, key.data(), key.size()) == 0))
            return &slot;
    }
}

void rehash(MtStrIndex* index, size_t size) {
    std::vector<MtStrSlot> old;
    old.swap(index->slots);
    index->slots.assign(size, MtStrSlot{});
    size_t mask = size - 1;
    // The stored hashes suffice to place the slots again: the keys are distinct and their bytes do
    // not move, so the offsets stay right.
    for (const MtStrSlot& slot : old) {
        if (!slot.used) continue;
        size_t i = bucket(index, slot.hash);
        while (index->slots[i].used) i = (i + 1) & mask;
        index->slots[i] = slot;
    }
}
}  // namespace

void mt_index_clear(MtStrIndex* index) {
    index->slots.clear();
    index->keys.clear();
    index->count = 0;
}

void mt_index_put(MtStrIndex* index, std::string_view key, int32_t value) {
    // Must come before the probe, since rehashing moves the slots. With 8 keys in 16 slots, the
    // next put doubles to 32, even if it only replaces a value.
    if ((index->count + 1) * 2 > index->slots.size())
        rehash(index, index->slots.empty() ? kMinSlots : index->slots.size() * 2);
    uint64_t hash = fnv1a(key);
    MtStrSlot* slot = probe<MtStrIndex, MtStrSlot>(index, hash, key);
    if (!slot->used) {
        *slot = MtStrSlot{hash, (uint32_t)index->keys.size(), (uint32_t)key.size(), 0, true};
        index->keys.append(key);
        ++index->count;
    }
    slot->value = value;
}

int32_t mt_index_value(const MtStrIndex* index, std::string_view key, int32_t missing) {
    // Without slots the mask would wrap to all ones and the probe would index an empty vector.
    if (index->slots.empty()) return missing;
    const MtStrSlot* slot = probe<const MtStrIndex, const MtStrSlot>(index, fnv1a(key), key);
    return slot->used ? slot->value : missing;
}
