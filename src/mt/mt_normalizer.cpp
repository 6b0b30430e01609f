// Text normalisation before segmenting: the training data's punctuation replacement and the
// character map of "source.spm", read from the file's own bytes (no SentencePiece library).
#include "mt/mt_normalizer.h"

#include <cstring>

#include "base/text_utf8.h"

namespace {
constexpr char kBoundary[] = "\xE2\x96\x81";         // ▁, U+2581
constexpr char kReplacementChar[] = "\xEF\xBF\xBD";  // U+FFFD, for a byte that is not UTF-8
// SentencePiece reads at most this many matches of one position; its maps never hold more.
constexpr size_t kMaxTrieResults = 32;

// The training data's replacements, in the order its script applies them. The ASCII results
// mean one pass over the text gives the same as applying them one after the other. "１" becomes
// a quote mark there, and so it does here: the models saw it that way. Every mark is one
// three-byte character and no replacement is longer, so the text never grows.
struct PunctRule {
    char from[4];
    const char* to;
    bool eats_spaces;  // the spaces after the mark are replaced as well
};
constexpr PunctRule kPunctRules[] = {
    {"，", ",", false},  {"。", ". ", true},  {"、", ",", false}, {"”", "\"", false},  {"“", "\"", false},
    {"∶", ":", false},   {"：", ":", false},  {"？", "?", false}, {"《", "\"", false}, {"》", "\"", false},
    {"）", ")", false},  {"！", "!", false},  {"（", "(", false}, {"；", ";", false},  {"１", "\"", false},
    {"」", "\"", false}, {"「", "\"", false}, {"０", "0", false}, {"３", "3", false},  {"２", "2", false},
    {"５", "5", false},  {"６", "6", false},  {"９", "9", false}, {"７", "7", false},  {"８", "8", false},
    {"４", "4", false},  {"．", ". ", true},  {"～", "~", false}, {"’", "'", false},   {"…", "...", false},
    {"━", "-", false},   {"〈", "<", false},  {"〉", ">", false}, {"【", "[", false},  {"】", "]", false},
    {"％", "%", false},
};
constexpr size_t kPunctMarkBytes = 3;

constexpr bool punct_rules_fit() {
    for (const PunctRule& r : kPunctRules) {
        size_t to = 0;
        while (r.to[to]) ++to;
        if (r.from[kPunctMarkBytes - 1] == 0 || r.from[kPunctMarkBytes] != 0 || to > kPunctMarkBytes) return false;
    }
    return true;
}
static_assert(punct_rules_fit(), "every mark is three bytes and its replacement no longer");

// The bytes that begin a mark (three lead bytes); the text between them is copied in runs.
struct PunctLeads {
    bool lead[256] = {};
    constexpr PunctLeads() {
        for (const PunctRule& r : kPunctRules) lead[(unsigned char)r.from[0]] = true;
    }
};
constexpr PunctLeads kPunctLeads;

const PunctRule* punct_rule_at(const char* p) {
    for (const PunctRule& r : kPunctRules)
        if (memcmp(p, r.from, kPunctMarkBytes) == 0) return &r;
    return nullptr;
}

// darts-clone unit layout.
bool unit_has_leaf(uint32_t unit) { return (unit >> 8) & 1; }
uint32_t unit_value(uint32_t unit) { return unit & 0x7FFFFFFFu; }
uint32_t unit_label(uint32_t unit) { return unit & 0x800000FFu; }
uint32_t unit_offset(uint32_t unit) { return (unit >> 10) << ((unit & (1u << 9)) >> 6); }

// The longest key of the map that begins `text`, and its replacement. Every index is checked, so
// a damaged trie gives fewer matches, never a read outside the tables.
bool longest_match(const SpmNormalizer* norm, std::string_view text, size_t* length, std::string_view* replacement) {
    const std::vector<uint32_t>& units = norm->trie;
    if (units.empty()) return false;
    size_t pos = unit_offset(units[0]), results = 0;
    bool found = false;
    for (size_t i = 0; i < text.size() && results < kMaxTrieResults; ++i) {
        unsigned char c = (unsigned char)text[i];
        pos ^= c;
        if (pos >= units.size() || unit_label(units[pos]) != c) break;
        bool leaf = unit_has_leaf(units[pos]);
        pos ^= unit_offset(units[pos]);
        if (!leaf) continue;
        ++results;
        if (pos >= units.size()) break;
        uint32_t at = unit_value(units[pos]);
        if (at >= norm->replacements.size()) continue;
        *length = i + 1;
        *replacement = std::string_view(norm->replacements.c_str() + at);  // the blob ends in NUL
        found = true;
    }
    return found;
}

// What the first character (or map key) of `text` becomes, and how many bytes it takes.
std::string_view normalize_prefix(const SpmNormalizer* norm, std::string_view text, size_t* consumed) {
    std::string_view replacement;
    if (longest_match(norm, text, consumed, &replacement)) return replacement;
    // SentencePiece reads malformed UTF-8 as the replacement character, byte by byte.
    size_t length = text_utf8_char_length(text.data(), text.size());
    *consumed = length ? length : 1;
    return length ? text.substr(0, length) : std::string_view(kReplacementChar);
}

bool ends_with(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

int spm_charsmap_set(SpmNormalizer* norm, const unsigned char* blob, size_t size) {
    norm->trie.clear();
    norm->replacements.clear();
    if (size == 0) return 0;
    uint32_t trie_bytes = 0;
    if (size < 4) return 1;
    memcpy(&trie_bytes, blob, 4);  // little-endian, as is this machine
    // At least the root unit, whole units, and a replacement run that ends in NUL.
    if (trie_bytes < 4 || trie_bytes % 4 != 0 || trie_bytes >= size - 4 || blob[size - 1] != 0) return 1;
    norm->trie.resize(trie_bytes / 4);
    memcpy(norm->trie.data(), blob + 4, trie_bytes);
    norm->replacements.assign((const char*)blob + 4 + trie_bytes, size - 4 - trie_bytes);
    return 0;
}

void spm_normalize_with(const SpmNormalizer* norm, std::string_view text, std::string* out) {
    out->clear();
    const bool squeeze = norm->remove_extra_whitespaces;
    size_t consumed = 0;
    if (squeeze) {
        while (!text.empty() && normalize_prefix(norm, text, &consumed) == " ") text.remove_prefix(consumed);
    }
    if (text.empty()) return;
    const std::string_view space = norm->escape_whitespaces ? std::string_view(kBoundary) : std::string_view(" ");
    if (norm->add_dummy_prefix) out->append(space);
    bool after_space = squeeze;
    while (!text.empty()) {
        std::string_view piece = normalize_prefix(norm, text, &consumed);
        text.remove_prefix(consumed);
        // Spaces right after a space are dropped when squeezing.
        while (after_space && !piece.empty() && piece[0] == ' ') piece.remove_prefix(1);
        if (!piece.empty()) {
            for (char c : piece) {
                if (c == ' ')
                    out->append(space);
                else
                    out->push_back(c);
            }
            after_space = piece.back() == ' ';
        }
        if (!squeeze) after_space = false;
    }
    if (squeeze) {
        while (ends_with(*out, space)) out->resize(out->size() - space.size());
    }
}

void mt_ascii_punctuation(std::string_view text, std::string* out) {
    out->clear();
    out->reserve(text.size());
    const char* p = text.data();
    size_t n = text.size(), copied = 0;
    for (size_t i = 0; i < n;) {
        const PunctRule* rule =
            kPunctLeads.lead[(unsigned char)p[i]] && n - i >= kPunctMarkBytes ? punct_rule_at(p + i) : nullptr;
        if (!rule) {
            ++i;
            continue;
        }
        out->append(p + copied, i - copied);
        out->append(rule->to);
        i += kPunctMarkBytes;
        if (rule->eats_spaces) {
            while (i < n && p[i] == ' ') ++i;
        }
        copied = i;
    }
    out->append(p + copied, n - copied);
}
