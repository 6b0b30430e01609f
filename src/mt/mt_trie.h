// A byte trie from strings to int32 values, built once and then only read. It finds every key that
// begins at a text position in one walk, a byte per step. The edges live in one open-addressing
// table keyed by (node, byte), so a step is a multiply and an integer compare, no string hashed or
// compared.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

constexpr uint32_t kMtTrieRoot = 0;
constexpr int32_t kMtTrieNoValue = -1;

struct MtTrieEdge {
    uint64_t key;    // node << 8 | byte, or kMtTrieFree
    uint32_t child;  // the node the edge leads to; kMtTrieRoot when no key continues past it
    int32_t value;   // of the key that ends with this edge, or kMtTrieNoValue
};
constexpr uint64_t kMtTrieFree = ~0ull;

struct MtTrie {
    MtTrieEdge first[256];          // the root's edges, by byte: every walk starts with one
    std::vector<MtTrieEdge> edges;  // the others; a power of two long, at most half full
    unsigned shift = 64;            // 64 - log2 of the table's length
    uint32_t nodes = 1;             // the root and one node per edge that leads on
    size_t count = 0;               // edges in use in `edges`
    MtTrie();
};

inline uint64_t mt_trie_key(uint32_t node, unsigned char byte) { return (uint64_t)node << 8 | byte; }
inline size_t mt_trie_bucket(const MtTrie* trie, uint64_t key) {
    return (size_t)((key * 0x9E3779B97F4A7C15ull) >> trie->shift);
}

// The edge from `node` under `byte`, or null.
inline const MtTrieEdge* mt_trie_step(const MtTrie* trie, uint32_t node, unsigned char byte) {
    if (node == kMtTrieRoot) return trie->first[byte].key == kMtTrieFree ? nullptr : &trie->first[byte];
    const uint64_t key = mt_trie_key(node, byte);
    const size_t mask = trie->edges.size() - 1;
    for (size_t i = mt_trie_bucket(trie, key);; i = (i + 1) & mask) {
        const MtTrieEdge& e = trie->edges[i];
        if (e.key == key) return &e;
        if (e.key == kMtTrieFree) return nullptr;
    }
}

void mt_trie_clear(MtTrie* trie);
// Maps a non-empty `key` to `value`, replacing an earlier value of the same key.
void mt_trie_put(MtTrie* trie, std::string_view key, int32_t value);
// The value of `key`, or `missing` when it has none.
int32_t mt_trie_value(const MtTrie* trie, std::string_view key, int32_t missing);
