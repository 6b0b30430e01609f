/*
 * Builds the trie and looks up whole keys. Storing a key walks its bytes from the root, making
 * absent edges and numbering a new node wherever the key goes on past an edge; the value sits on
 * the last edge. Root edges are indexed directly by byte, while the others share a hashed table
 * that doubles before it is more than half full, so probing meets a free entry.
 */
#include "mt/mt_trie.h"

namespace {
constexpr unsigned kMinShift = 64 - 4;  // 16 edges

void rehash(MtTrie* trie, unsigned shift) {
    std::vector<MtTrieEdge> old;
    old.swap(trie->edges);
    // Set before the edges are placed again, because the bucket is computed from it.
    trie->shift = shift;
    trie->edges.assign((size_t)1 << (64 - shift), MtTrieEdge{kMtTrieFree, kMtTrieRoot, kMtTrieNoValue});
    const size_t mask = trie->edges.size() - 1;
    for (const MtTrieEdge& e : old) {
        if (e.key == kMtTrieFree) continue;
        size_t i = mt_trie_bucket(trie, e.key);
        while (trie->edges[i].key != kMtTrieFree) i = (i + 1) & mask;
        trie->edges[i] = e;
    }
}

// The edge from `node` under `byte`, made (leading nowhere, without a value) when absent.
MtTrieEdge* edge_for(MtTrie* trie, uint32_t node, unsigned char byte) {
    if (node == kMtTrieRoot) {
        MtTrieEdge* e = &trie->first[byte];
        if (e->key == kMtTrieFree) *e = MtTrieEdge{mt_trie_key(node, byte), kMtTrieRoot, kMtTrieNoValue};
        return e;
    }
    // This may move the edges, so a pointer returned earlier is no longer valid after this call.
    if ((trie->count + 1) * 2 > trie->edges.size()) rehash(trie, trie->edges.empty() ? kMinShift : trie->shift - 1);
    const uint64_t key = mt_trie_key(node, byte);
    const size_t mask = trie->edges.size() - 1;
    size_t i = mt_trie_bucket(trie, key);
    while (trie->edges[i].key != key && trie->edges[i].key != kMtTrieFree) i = (i + 1) & mask;
    MtTrieEdge* e = &trie->edges[i];
    if (e->key == kMtTrieFree) {
        *e = MtTrieEdge{key, kMtTrieRoot, kMtTrieNoValue};
        ++trie->count;
    }
    return e;
}
}  // namespace

MtTrie::MtTrie() {
    for (MtTrieEdge& e : first) e = MtTrieEdge{kMtTrieFree, kMtTrieRoot, kMtTrieNoValue};
}

void mt_trie_clear(MtTrie* trie) { *trie = MtTrie(); }

void mt_trie_put(MtTrie* trie, std::string_view key, int32_t value) {
    uint32_t node = kMtTrieRoot;
    for (size_t i = 0; i < key.size(); ++i) {
        MtTrieEdge* e = edge_for(trie, node, (unsigned char)key[i]);
        if (i + 1 == key.size()) {
            e->value = value;
            return;
        }
        // Node numbers start at 1, which leaves 0 to mean "leads nowhere". After "ab", storing "a"
        // only sets a value on the first edge and keeps its child.
        if (e->child == kMtTrieRoot) e->child = trie->nodes++;
        node = e->child;
    }
}

int32_t mt_trie_value(const MtTrie* trie, std::string_view key, int32_t missing) {
    const MtTrieEdge* e = nullptr;
    for (size_t i = 0; i < key.size(); ++i) {
        e = mt_trie_step(trie, e ? e->child : kMtTrieRoot, (unsigned char)key[i]);
        // A childless edge must end the walk here, or its child 0 would restart at the root: with
        // "a" and "b" stored, "ab" would yield the value of "b".
        if (!e || (e->child == kMtTrieRoot && i + 1 < key.size())) return missing;
    }
    // An empty key leaves no edge, and a mere prefix of stored keys has an edge without a value;
    // both count as missing.
    return e && e->value != kMtTrieNoValue ? e->value : missing;
}
