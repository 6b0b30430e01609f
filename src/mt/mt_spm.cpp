// SentencePiece piece table: reading "source.spm" and turning text into source ids.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "mt/mt_tokenizer.h"
#include "platform/platform.h"

namespace {
constexpr float kUnreached = -1e30f;
constexpr float kReachedAbove = -1e29f;
constexpr float kUnknownPenalty = 10.0f;

enum WireType { kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5 };
// ModelProto fields.
constexpr uint64_t kFieldPiece = 1;
constexpr uint64_t kFieldNormalizer = 3;
// Normaliser message fields.
enum NormalizerField { kCharsMap = 2, kDummyPrefix = 3, kRemoveExtraSpaces = 4, kEscapeSpaces = 5 };

// A bounded view of protobuf bytes; every read checks the remaining length first.
struct Wire {
    const unsigned char* p;
    const unsigned char* end;
};

size_t remaining(const Wire* w) { return (size_t)(w->end - w->p); }

// Seven bits at a time, low bits first, at most 64 bits.
bool read_varint(Wire* w, uint64_t* out) {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (w->p >= w->end) return false;
        unsigned b = *w->p++;
        if (shift == 63 && b > 1) return false;
        v |= (uint64_t)(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            *out = v;
            return true;
        }
    }
    return false;
}

bool skip(Wire* w, uint64_t n) {
    if (n > remaining(w)) return false;
    w->p += n;
    return true;
}

void add_piece(SpmModel* model, std::string_view piece, float score) {
    if (piece.empty()) return;
    if (model->pieces.empty() || score < model->lowest) model->lowest = score;
    if (piece.size() > model->longest) model->longest = piece.size();
    mt_index_put(&model->index, piece, (int32_t)model->pieces.size(), true);
    model->pieces.emplace_back(piece);
    model->scores.push_back(score);
}

// One SentencePiece entry: field 1 the piece, field 2 the score. Anything unreadable ends the
// entry early and what was read so far counts.
void read_entry(SpmModel* model, Wire w) {
    std::string_view piece;
    float score = 0.0f;
    uint64_t tag, len;
    while (w.p < w.end && read_varint(&w, &tag)) {
        uint64_t field = tag >> 3;
        int type = (int)(tag & 7);
        if (type == kBytes) {
            if (!read_varint(&w, &len) || len > remaining(&w)) break;
            if (field == 1) piece = std::string_view((const char*)w.p, (size_t)len);
            w.p += len;
        } else if (type == kFixed32) {
            if (remaining(&w) < 4) break;
            if (field == 2) memcpy(&score, w.p, 4);  // little-endian IEEE float, as is this machine
            w.p += 4;
        } else if (type == kVarint) {
            if (!read_varint(&w, &len)) break;
        } else {
            break;
        }
    }
    add_piece(model, piece, score);
}

// The normaliser message: the character map and the three whitespace flags; other fields are
// skipped. Unlike a piece entry, anything unreadable fails the file: text normalised otherwise
// than in training would quietly give other ids.
bool read_normalizer(SpmNormalizer* norm, Wire w) {
    uint64_t tag, v;
    while (w.p < w.end) {
        if (!read_varint(&w, &tag)) return false;
        uint64_t field = tag >> 3;
        int type = (int)(tag & 7);
        if (type == kBytes) {
            if (!read_varint(&w, &v) || v > remaining(&w)) return false;
            if (field == kCharsMap && spm_charsmap_set(norm, w.p, (size_t)v) != 0) return false;
            w.p += v;
        } else if (type == kVarint) {
            if (!read_varint(&w, &v)) return false;
            if (field == kDummyPrefix) norm->add_dummy_prefix = v != 0;
            if (field == kRemoveExtraSpaces) norm->remove_extra_whitespaces = v != 0;
            if (field == kEscapeSpaces) norm->escape_whitespaces = v != 0;
        } else if (type == kFixed32 || type == kFixed64) {
            if (!skip(&w, type == kFixed32 ? 4 : 8)) return false;
        } else {
            return false;
        }
    }
    return true;
}

void spm_clear(SpmModel* model) {
    model->pieces.clear();
    model->scores.clear();
    mt_index_clear(&model->index);
    model->longest = 0;
    model->lowest = 0.0f;
    model->normalizer = SpmNormalizer();
}

size_t utf8_length(unsigned char lead) {
    if ((lead & 0xF8) == 0xF0) return 4;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xE0) == 0xC0) return 2;
    return 1;
}
}  // namespace

int spm_parse(SpmModel* model, const unsigned char* data, size_t size) {
    spm_clear(model);
    if (!data || size == 0) return 1;
    Wire w{data, data + size};
    uint64_t tag, len;
    bool ok = true;
    while (ok && w.p < w.end) {
        int type = read_varint(&w, &tag) ? (int)(tag & 7) : -1;
        if (type == kBytes) {
            ok = read_varint(&w, &len) && len <= remaining(&w);
            if (ok && (tag >> 3) == kFieldPiece) read_entry(model, Wire{w.p, w.p + len});
            if (ok && (tag >> 3) == kFieldNormalizer) ok = read_normalizer(&model->normalizer, Wire{w.p, w.p + len});
            ok = ok && skip(&w, len);
        } else if (type == kVarint) {
            ok = read_varint(&w, &len);
        } else if (type == kFixed32) {
            ok = skip(&w, 4);
        } else if (type == kFixed64) {
            ok = skip(&w, 8);
        } else {
            ok = false;  // groups, unknown wire types, an unreadable tag
        }
    }
    if (!ok || model->pieces.empty()) {  // a failed file leaves nothing half read
        spm_clear(model);
        return 1;
    }
    return 0;
}

int spm_load(SpmModel* model, const char* path) {
    FileBytes file;
    if (plat_file_read_all(path, kMtMaxModelFileBytes, &file) != kReadOk) {
        spm_clear(model);
        return 1;
    }
    int rc = spm_parse(model, file.data, file.size);
    plat_file_free(&file);
    return rc;
}

std::string spm_normalize(const SpmModel* model, const char* text) {
    return spm_normalize_with(&model->normalizer, mt_ascii_punctuation(text ? text : ""));
}

void spm_segment(const SpmModel* model, std::string_view normalized, std::vector<std::string_view>* pieces) {
    pieces->clear();
    size_t n = normalized.size();
    if (n == 0) return;
    const char* s = normalized.data();
    std::vector<float> best(n + 1, kUnreached);
    std::vector<size_t> back(n + 1, SIZE_MAX);
    best[0] = 0.0f;
    const float unknown = model->lowest - kUnknownPenalty;
    auto offer = [&](size_t from, size_t to, float score) {
        float candidate = score + best[from];
        if (candidate > best[to]) {
            best[to] = candidate;
            back[to] = from;
        }
    };
    for (size_t i = 0; i < n; ++i) {
        if (best[i] <= kReachedAbove) continue;
        size_t m = model->longest < n - i ? model->longest : n - i;
        bool matched = false;
        // Every length targets a different end position, so the lengths may be tried in any
        // order; going up lets the hash grow by one byte and stop where no piece continues
        // (known for the prefix lengths the index marks).
        uint64_t h = kMtHashSeed;
        for (size_t len = 1; len <= m; ++len) {
            h = mt_hash_step(h, (unsigned char)s[i + len - 1]);
            const MtStrSlot* slot = mt_index_find(&model->index, h, s + i, len);
            if (slot && (slot->flags & kMtSlotValue)) {
                matched = true;
                offer(i, i + len, model->scores[(size_t)slot->value]);
            }
            if (len <= kMtPrefixDepth && !(slot && (slot->flags & kMtSlotPrefix))) break;
        }
        if (!matched) {
            size_t len = utf8_length((unsigned char)s[i]);
            if (i + len > n) len = 1;
            offer(i, i + len, unknown);
        }
    }
    if (back[n] == SIZE_MAX) return;
    for (size_t end = n; end > 0; end = back[end]) pieces->push_back(normalized.substr(back[end], end - back[end]));
    std::reverse(pieces->begin(), pieces->end());
}

int text_to_ids(const SpmModel* model, const MtVocab* vocab, const char* text, int64_t ids[kMtMaxSourceIds]) {
    std::string normalized = spm_normalize(model, text);
    std::vector<std::string_view> pieces;
    spm_segment(model, normalized, &pieces);
    if (pieces.empty()) return 0;
    int count = 0;
    for (std::string_view piece : pieces) {
        if (count == kMtMaxSourcePieces) break;
        ids[count++] = mt_index_value(&vocab->token_ids, piece, (int32_t)kMtUnknownId);
    }
    ids[count++] = kMtEndId;
    return count;
}
