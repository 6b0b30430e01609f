// SentencePiece piece table: reading "source.spm" and turning text into source ids.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/engine_error.h"
#include "base/pb_wire.h"
#include "mt/mt_tokenizer.h"
#include "platform/platform.h"

namespace {
// The mark of a byte position no piece has ended at. Real score sums are expected to stay far
// above it, and the cutoff below sits between the two so no exact float comparison is needed.
constexpr float kUnreached = -1e30f;
constexpr float kReachedAbove = -1e29f;
// Subtracted from the lowest piece score: with a lowest of -12, an unknown character costs -22.
constexpr float kUnknownPenalty = 10.0f;

// ModelProto fields.
constexpr uint64_t kFieldPiece = 1;
constexpr uint64_t kFieldNormalizer = 3;
// Piece entry fields.
constexpr uint64_t kEntryPiece = 1, kEntryScore = 2;
// Normaliser message fields.
enum NormalizerField { kCharsMap = 2, kDummyPrefix = 3, kRemoveExtraSpaces = 4, kEscapeSpaces = 5 };

// A piece's place in `pieces`, its place in `scores` and its trie value are one number, so the
// size is read before the push. That number is not the model's id, which text_to_ids takes from
// the vocabulary.
void add_piece(SpmModel* model, std::string_view piece, float score) {
    if (piece.empty()) return;
    // The first piece sets `lowest` whatever its score; otherwise the cleared 0 would stand when
    // all scores are positive.
    if (model->pieces.empty() || score < model->lowest) model->lowest = score;
    if (piece.size() > model->longest) model->longest = piece.size();
    mt_trie_put(&model->index, piece, (int32_t)model->pieces.size());
    model->pieces.emplace_back(piece);
    model->scores.push_back(score);
}

// One SentencePiece entry: field 1 the piece, field 2 the score. Anything unreadable ends the
// entry early and what was read so far counts.
void read_entry(SpmModel* model, PbReader* r) {
    std::string piece;
    float score = 0.0f;
    PbField f;
    while (pb_more(r) && pb_field(r, &f) == kOk) {
        if (f.wire == kPbLen && f.number == kEntryPiece) {
            std::string text((size_t)f.len, '\0');
            if (pb_read(r, text.data(), text.size()) != kOk) break;
            // Assigned only after a full read, so a cut-off piece text is never stored.
            piece = std::move(text);
        } else if (f.wire == kPbFixed32 && f.number == kEntryScore) {
            // The bits are copied, not converted: 0xC0200000 becomes -2.5.
            uint32_t bits = (uint32_t)f.value;
            memcpy(&score, &bits, 4);  // an IEEE float
        } else {
            pb_skip(r, &f);
        }
    }
    // Added after the loop because the two fields may come in either order.
    add_piece(model, piece, score);
}

// The normaliser message: the character map and the three whitespace flags; other fields are
// skipped. Unlike a piece entry, anything unreadable fails the file: text normalised otherwise
// than in training would quietly give other ids.
bool read_normalizer(SpmNormalizer* norm, PbReader* r) {
    while (pb_more(r)) {
        PbField f;
        if (pb_field(r, &f) != kOk) return false;
        if (f.wire == kPbLen && f.number == kCharsMap) {
            std::vector<unsigned char> map((size_t)f.len);
            if (pb_read(r, map.data(), map.size()) != kOk || spm_charsmap_set(norm, map.data(), map.size()) != 0)
                return false;
        } else if (f.wire == kPbVarint) {
            // A flag the message omits keeps its SpmNormalizer default, which is true.
            if (f.number == kDummyPrefix) norm->add_dummy_prefix = f.value != 0;
            if (f.number == kRemoveExtraSpaces) norm->remove_extra_whitespaces = f.value != 0;
            if (f.number == kEscapeSpaces) norm->escape_whitespaces = f.value != 0;
        } else {
            pb_skip(r, &f);
        }
    }
    return true;
}

// The normaliser is reset as well, so flags from an earlier file cannot leak into one that omits
// them.
void spm_clear(SpmModel* model) {
    model->pieces.clear();
    model->scores.clear();
    mt_trie_clear(&model->index);
    model->longest = 0;
    model->lowest = 0.0f;
    model->normalizer = SpmNormalizer();
}

// Judged by the lead byte alone; ASCII and stray continuation bytes count as 1.
size_t utf8_length(unsigned char lead) {
    if ((lead & 0xF8) == 0xF0) return 4;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xE0) == 0xC0) return 2;
    return 1;
}
}  // namespace

int spm_parse(SpmModel* model, const unsigned char* data, size_t size) {
    spm_clear(model);
    if (!data || size == 0) return kErrBadFile;
    PbSource source = pb_source_memory(data, size);
    PbReader r;
    pb_reader_init(&r, &source);
    bool ok = true;
    while (ok && pb_more(&r)) {
        PbField f;
        ok = pb_field(&r, &f) == kOk;
        if (ok && f.wire == kPbLen && (f.number == kFieldPiece || f.number == kFieldNormalizer)) {
            PbNest nest = pb_enter(&r, &f);
            if (f.number == kFieldPiece)
                read_entry(model, &r);
            else
                ok = read_normalizer(&model->normalizer, &r);
            pb_leave(&r, &nest);
        } else if (ok) {
            pb_skip(&r, &f);
        }
    }
    if (!ok || model->pieces.empty()) {  // a failed file leaves nothing half read
        spm_clear(model);
        return kErrBadFile;
    }
    return kOk;
}

// A failed read also empties the model, so pieces of an earlier load do not survive it.
int spm_load(SpmModel* model, const char* path) {
    FileBytes file;
    if (plat_file_read_all(path, kMtMaxModelFileBytes, &file) != kReadOk) {
        spm_clear(model);
        return kErrBadFile;
    }
    int rc = spm_parse(model, file.data, file.size);
    plat_file_free(&file);
    return rc;
}

// The two steps need separate buffers, since each empties its output before reading its input. The
// result is a view into `scratch` and lasts until the next call with the same scratch.
std::string_view spm_normalize(const SpmModel* model, const char* text, SpmScratch* scratch) {
    mt_ascii_punctuation(text ? text : "", &scratch->ascii);
    spm_normalize_with(&model->normalizer, scratch->ascii, &scratch->normalized);
    return scratch->normalized;
}

// Finds the split with the highest score sum. best[i] is the best sum for the first i bytes,
// back[i] where the last piece of that split starts. With "a" -2, "b" -3 and "ab" -4, the text
// "ab" gets -4 at position 2 from 0; the later offer of -5 through "a" loses. The pieces are views
// into `normalized`, which must outlive them.
void spm_segment(const SpmModel* model, std::string_view normalized, SpmScratch* scratch) {
    std::vector<std::string_view>* pieces = &scratch->pieces;
    pieces->clear();
    size_t n = normalized.size();
    if (n == 0) return;
    const char* s = normalized.data();
    std::vector<float>& best = scratch->best;
    std::vector<size_t>& back = scratch->back;
    best.assign(n + 1, kUnreached);
    back.assign(n + 1, SIZE_MAX);
    best[0] = 0.0f;
    const float unknown = model->lowest - kUnknownPenalty;
    auto offer = [&](size_t from, size_t to, float score) {
        float candidate = score + best[from];
        // Strict, so on a tie the earlier start, meaning the longer last piece, stays.
        if (candidate > best[to]) {
            best[to] = candidate;
            back[to] = from;
        }
    };
    for (size_t i = 0; i < n; ++i) {
        // Skips offsets no split reaches, such as the inside of a multi-byte character.
        if (best[i] <= kReachedAbove) continue;
        // One walk down the trie meets every piece that starts here, shortest first.
        bool matched = false;
        uint32_t node = kMtTrieRoot;
        for (size_t end = i; end < n;) {
            const MtTrieEdge* e = mt_trie_step(&model->index, node, (unsigned char)s[end++]);
            if (!e) break;
            if (e->value != kMtTrieNoValue) {
                matched = true;
                offer(i, end, model->scores[(size_t)e->value]);
            }
            node = e->child;
            // A child equal to the root means nothing lies below; going on would start matching
            // from the top again.
            if (node == kMtTrieRoot) break;
        }
        // Only where no piece starts here: one whole character is offered as unknown, so the path
        // can continue.
        if (!matched) {
            size_t len = utf8_length((unsigned char)s[i]);
            // A character cut off by the end of the text is taken as one byte, which keeps the
            // target within the arrays.
            if (i + len > n) len = 1;
            offer(i, i + len, unknown);
        }
    }
    // Reached when scores defeat the comparisons, as NaN does; the piece list then stays empty.
    if (back[n] == SIZE_MAX) return;
    // back[end] is always below `end`, so the walk stops at 0; it yields the pieces last to first.
    for (size_t end = n; end > 0; end = back[end]) pieces->push_back(normalized.substr(back[end], end - back[end]));
    std::reverse(pieces->begin(), pieces->end());
}

// Returns 0 for text without pieces, otherwise the piece count plus one for the end id.
int text_to_ids(const SpmModel* model, const MtVocab* vocab, const char* text, SpmScratch* scratch,
                int64_t ids[kMtMaxSourceIds]) {
    spm_segment(model, spm_normalize(model, text, scratch), scratch);
    if (scratch->pieces.empty()) return 0;
    int count = 0;
    for (std::string_view piece : scratch->pieces) {
        // Pieces past the limit are dropped, leaving the end id its slot.
        if (count == kMtMaxSourcePieces) break;
        ids[count++] = mt_index_value(&vocab->token_ids, piece, (int32_t)kMtUnknownId);
    }
    ids[count++] = kMtEndId;
    return count;
}
