/*
 * Keeps byte strings in an open-addressed hash table whose slots hold a hash and an offset into
 * one shared key string, so rehashing copies no key bytes. Putting a key appends its bytes, finds
 * or creates its slot, growing the table first if needed, and then marks its prefixes on request.
 * Lookups follow the same probe order from a hash the caller supplies. Probing relies on a
 * power-of-two table with free slots, since a free slot ends the search for an absent key. A slot
 * pointer holds only until the next insertion or clear.
 */
#include "mt/mt_strindex.h"

#include <cstring>

namespace {
constexpr size_t kMinSlots = 16;

size_t bucket(const MtStrIndex* index, uint64_t hash) {
    // Mixes higher hash bits into the low ones, the only ones the mask keeps. The table must not
    // be empty here.
    return (size_t)(hash ^ (hash >> 29)) & (index->slots.size() - 1);
}

bool same_key(const MtStrIndex* index, const MtStrSlot& slot, uint64_t hash, const char* key, size_t len) {
    // Different keys can share a hash, so the bytes decide; the cheaper comparisons come first.
    return slot.hash == hash && slot.len == len && memcmp(index->keys.data() + slot.key, key, len) == 0;
}

// The slot holding the key, or the empty slot where it would go.
MtStrSlot* probe(MtStrIndex* index, uint64_t hash, const char* key, size_t len) {
    size_t mask = index->slots.size() - 1;
    for (size_t i = bucket(index, hash);; i = (i + 1) & mask) {
        MtStrSlot& slot = index->slots[i];
        if (!(slot.flags & kMtSlotUsed) || same_key(index, slot, hash, key, len)) return &slot;
    }
}

void rehash(MtStrIndex* index, size_t size) {
    std::vector<MtStrSlot> old;
    old.swap(index->slots);
    index->slots.assign(size, MtStrSlot{});
    size_t mask = size - 1;
    for (const MtStrSlot& slot : old) {
        if (!(slot.flags & kMtSlotUsed)) continue;
        // The stored hash places the slot again, and the keys are already distinct, so the first
        // free slot will do.
        size_t i = bucket(index, slot.hash);
        while (index->slots[i].flags & kMtSlotUsed) i = (i + 1) & mask;
        index->slots[i] = slot;
    }
}

// The slot of (hash, key bytes at keys[offset], len), created without a value when absent.
MtStrSlot* slot_for(MtStrIndex* index, uint64_t hash, uint32_t offset, size_t len) {
    // Grows before probing, because a rehash would invalidate the slot found. With 16 slots the
    // ninth key gives 18 > 16 and doubles the table to 32.
    if ((index->count + 1) * 2 > index->slots.size())
        rehash(index, index->slots.empty() ? kMinSlots : index->slots.size() * 2);
    MtStrSlot* slot = probe(index, hash, index->keys.data() + offset, len);
    if (!(slot->flags & kMtSlotUsed)) {
        *slot = MtStrSlot{hash, offset, (uint32_t)len, 0, kMtSlotUsed};
        ++index->count;
    }
    return slot;
}
}  // namespace

uint64_t mt_hash(std::string_view key) {
    uint64_t h = kMtHashSeed;
    for (char c : key) h = mt_hash_step(h, (unsigned char)c);
    return h;
}

void mt_index_clear(MtStrIndex* index) {
    index->slots.clear();
    index->keys.clear();
    index->count = 0;
}

void mt_index_put(MtStrIndex* index, std::string_view key, int32_t value, bool mark_prefixes) {
    // The key bytes go into the store first so that the new slot and its prefixes can point there;
    // when the key was already present, the copy is dropped again.
    uint32_t offset = (uint32_t)index->keys.size();
    index->keys.append(key);
    MtStrSlot* slot = slot_for(index, mt_hash(key), offset, key.size());
    // A slot just created holds the new offset; another offset means the key was there already,
    // perhaps only as a prefix.
    if (slot->key != offset) {
        index->keys.resize(offset);
        offset = slot->key;
    }
    slot->value = value;
    slot->flags |= kMtSlotValue;
    if (!mark_prefixes) return;
    uint64_t h = kMtHashSeed;
    // The key is not its own prefix: "abc" marks "a" and "ab". Each slot_for call may rehash, so
    // `slot` must not be used from here on.
    for (size_t len = 1; len < key.size() && len <= kMtPrefixDepth; ++len) {
        h = mt_hash_step(h, (unsigned char)key[len - 1]);
        slot_for(index, h, offset, len)->flags |= kMtSlotPrefix;
    }
}

const MtStrSlot* mt_index_find(const MtStrIndex* index, uint64_t hash, const char* key, size_t len) {
    if (index->slots.empty()) return nullptr;
    size_t mask = index->slots.size() - 1;
    for (size_t i = bucket(index, hash);; i = (i + 1) & mask) {
        const MtStrSlot& slot = index->slots[i];
        if (!(slot.flags & kMtSlotUsed)) return nullptr;
        if (same_key(index, slot, hash, key, len)) return &slot;
    }
}

int32_t mt_index_value(const MtStrIndex* index, std::string_view key, int32_t missing) {
    const MtStrSlot* slot = mt_index_find(index, mt_hash(key), key.data(), key.size());
    // A key known only as a prefix counts as missing.
    return slot && (slot->flags & kMtSlotValue) ? slot->value : missing;
}
