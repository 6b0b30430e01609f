// What the models' training did to text before segmenting it: Chinese and full-width punctuation
// turned into ASCII, then the normalisation that "source.spm" carries (its precompiled character
// map and whitespace flags), applied as SentencePiece applies it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SpmNormalizer {
    // The character map: a double-array trie over UTF-8 bytes (darts-clone units) whose leaves
    // hold offsets into `replacements`, a run of NUL-terminated strings. Empty: no map (identity).
    std::vector<uint32_t> trie;
    std::string replacements;
    bool add_dummy_prefix = true;          // a ▁ before the text
    bool remove_extra_whitespaces = true;  // outer spaces dropped, inner runs of spaces made one
    bool escape_whitespaces = true;        // a space becomes ▁
};

// Takes a precompiled character map: a little-endian uint32 trie size, the trie, the
// replacements. An empty blob means no map. 0 on success; 1 when the blob is malformed, which
// leaves the normaliser without a map.
int spm_charsmap_set(SpmNormalizer* norm, const unsigned char* blob, size_t size);
// `text` as SentencePiece normalises it, into `out` (emptied first; its capacity is kept): longest
// match in the map at every position (an unmatched invalid UTF-8 byte becomes U+FFFD), then the
// whitespace flags.
void spm_normalize_with(const SpmNormalizer* norm, std::string_view text, std::string* out);
// The punctuation replacement the training data went through ("，" -> ",", "。" and the spaces
// after it -> ". ", "《" -> "\"", ...), into `out` (emptied first). Never longer than `text`.
void mt_ascii_punctuation(std::string_view text, std::string* out);
