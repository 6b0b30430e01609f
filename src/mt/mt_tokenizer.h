// The SentencePiece piece table and the vocabulary of one translation direction, and the
// conversions between text and token ids.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/engine_error.h"
#include "mt/mt_normalizer.h"
#include "mt/mt_strindex.h"
#include "mt/mt_trie.h"

constexpr int kMtMaxSourcePieces = 96;
constexpr int kMtMaxSourceIds = kMtMaxSourcePieces + 1;  // the pieces and the end id 0
constexpr int64_t kMtEndId = 0;
constexpr int64_t kMtUnknownId = 1;
// Model files are read whole; real ones take one or two megabytes.
constexpr size_t kMtMaxModelFileBytes = 16u << 20;
// Ids above this make a vocabulary unusable (its id list would not fit in memory).
constexpr int32_t kMtMaxVocabId = (1 << 20) - 1;

struct SpmModel {
    std::vector<std::string> pieces;  // every non-empty piece, in file order
    std::vector<float> scores;        // parallel to pieces; 0.0 when the file gives none
    MtTrie index;                     // piece -> last position
    size_t longest = 0;
    float lowest = 0.0f;
    SpmNormalizer normalizer;  // the file's; defaults when it has none
};

struct MtVocab {
    MtStrIndex token_ids;                   // token -> id of its last entry
    std::vector<std::string> tokens_by_id;  // highest id + 1 entries; unnamed ids are empty
};

// Working buffers of tokenizing, kept by the caller from one sentence to the next so that
// tokenizing allocates nothing once they have grown to the longest sentence seen.
struct SpmScratch {
    std::string ascii;                     // the text with the training data's punctuation
    std::string normalized;                // then with the model's normalisation
    std::vector<float> best;               // segmenting: the best score of a split up to each byte
    std::vector<size_t> back;              // and where the last piece of that split starts
    std::vector<std::string_view> pieces;  // the best split, byte ranges of `normalized`
};

// Fill an emptied table from a serialised SentencePiece model. 0 on success.
int spm_parse(SpmModel* model, const unsigned char* data, size_t size);
int spm_load(SpmModel* model, const char* path);
// Fill an emptied vocabulary from the flat JSON object token -> id. kOk, or kErrBadFile.
int vocab_parse(MtVocab* vocab, const char* data, size_t size);
int vocab_load(MtVocab* vocab, const char* path);

// The text as training saw it: punctuation in ASCII, then the model's own normalisation. The
// result is scratch->normalized.
std::string_view spm_normalize(const SpmModel* model, const char* text, SpmScratch* scratch);
// Best-scoring split of a normalised text into scratch->pieces (byte ranges of `normalized`).
void spm_segment(const SpmModel* model, std::string_view normalized, SpmScratch* scratch);
// Ids of the first 96 pieces followed by 0; returns the count, 0 when the text has no piece.
int text_to_ids(const SpmModel* model, const MtVocab* vocab, const char* text, SpmScratch* scratch,
                int64_t ids[kMtMaxSourceIds]);
// Tokens of the ids from 2 up, "▁" as a space, outer spaces trimmed.
std::string ids_to_text(const MtVocab* vocab, const int64_t* ids, size_t count);
