// The vocabulary of "vocab.json": a forgiving scan of a flat token -> id object, and the way
// from output ids back to text.
#include <climits>
#include <cstring>

#include "mt/mt_tokenizer.h"
#include "platform/platform.h"

namespace {
constexpr uint32_t kHighSurrogateFirst = 0xD800, kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kSurrogateOffset = 56613888;  // (0xD800 << 10) + 0xDC00 - 0x10000

struct VocabEntry {
    std::string key;
    int32_t id;
};

// The lead byte tells the length and each further byte carries six bits: 0x2581 becomes E2 96 81,
// the mark that ids_to_text turns into a space.
void append_utf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back((char)cp);
    } else if (cp < 0x800) {
        out->push_back((char)(0xC0 | (cp >> 6)));
        out->push_back((char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back((char)(0xE0 | (cp >> 12)));
        out->push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (cp & 0x3F)));
    } else {
        out->push_back((char)(0xF0 | (cp >> 18)));
        out->push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (cp & 0x3F)));
    }
}

// The four characters of a \u escape as a code unit: their leading hexadecimal digits.
uint32_t code_unit(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = p[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        // Stops at the first other character, so "12G4" gives 0x12, though read_key still skips
        // all four.
        if (d < 0) break;
        v = v * 16 + (uint32_t)d;
    }
    return v;
}

// strtol(p, nullptr, 10) over [p, end): leading blanks, a sign, digits; saturates like strtol.
long read_decimal(const char* p, const char* end) {
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // The negative range reaches one further than the positive one, so the limit on the magnitude
    // depends on the sign.
    unsigned long long limit = negative ? (unsigned long long)LONG_MAX + 1 : (unsigned long long)LONG_MAX;
    unsigned long long v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        unsigned long long d = (unsigned long long)(*p - '0');
        // Tests for overflow before multiplying. Once v is at the limit, further digits keep it
        // there.
        v = v > (limit - d) / 10 ? limit : v * 10 + d;
    }
    return negative ? (long)(0 - v) : (long)v;
}

// Reads the key whose opening quote is just before *p. False when the data ends inside it.
bool read_key(const char** p, const char* end, std::string* key) {
    const char* s = *p;
    // Plain bytes are copied unchanged, so UTF-8 in the file passes through. *p moves only when
    // the closing quote is found.
    while (s < end) {
        char c = *s;
        if (c == '"') {
            *p = s + 1;
            return true;
        }
        if (c != '\\') {
            key->push_back(c);
            ++s;
            continue;
        }
        if (end - s < 2) return false;
        char e = s[1];
        s += 2;
        switch (e) {
        case 'b': key->push_back('\b'); break;
        case 'f': key->push_back('\f'); break;
        case 'n': key->push_back('\n'); break;
        case 'r': key->push_back('\r'); break;
        case 't': key->push_back('\t'); break;
        case 'u': {
            // Too few characters remain for an escape: the "u" is kept as a letter and the rest is
            // read as ordinary text.
            if (end - s < 4) {
                key->push_back('u');
                break;
            }
            uint32_t cp = code_unit(s);
            s += 4;
            if (cp >= kHighSurrogateFirst && cp <= kHighSurrogateLast && end - s >= 6 && s[0] == '\\' && s[1] == 'u') {
                // Joins a surrogate pair with one subtraction that removes both bases and adds
                // 0x10000: D83D DE00 gives 55357 * 1024 + 56832 - 56613888 = 128512, which is
                // 0x1F600.
                cp = cp * 1024 + code_unit(s + 2) - kSurrogateOffset;
                s += 6;
            }
            append_utf8(key, cp);
            break;
        }
        // Covers the escaped quote, backslash and slash, which stand for themselves; an unknown
        // escape likewise keeps its character.
        default: key->push_back(e); break;
        }
    }
    return false;
}

void vocab_clear(MtVocab* vocab) {
    mt_index_clear(&vocab->token_ids);
    vocab->tokens_by_id.clear();
}
}  // namespace

int vocab_parse(MtVocab* vocab, const char* data, size_t size) {
    // Clearing first means that every failure below leaves an empty vocabulary, not the previous
    // one.
    vocab_clear(vocab);
    if (!data || size == 0) return kErrBadFile;
    const char* p = data;
    const char* end = data + size;
    // Entries are collected first because the table by id can be sized only once the highest id is
    // known.
    std::vector<VocabEntry> entries;
    long long highest = -1;
    for (;;) {
        // The scan looks just for a quoted key, a colon and a number. When the data breaks off,
        // the loop ends and the entries read so far are kept.
        const char* quote = (const char*)memchr(p, '"', (size_t)(end - p));
        if (!quote) break;
        p = quote + 1;
        std::string key;
        if (!read_key(&p, end, &key)) break;
        const char* colon = (const char*)memchr(p, ':', (size_t)(end - p));
        if (!colon) break;
        int32_t id = (int32_t)read_decimal(colon + 1, end);
        // Skips the rest of the value up to a comma or brace, so that the next quote found opens a
        // key.
        p = colon + 1;
        while (p < end && *p != ',' && *p != '}') ++p;
        entries.push_back({std::move(key), id});
        if (id > highest) highest = id;
        if (p == end) break;
    }
    // Checked before the resize, so an oversized id cannot cause a huge allocation.
    if (entries.empty() || highest < 0 || highest > kMtMaxVocabId) return kErrBadFile;
    vocab->tokens_by_id.resize((size_t)highest + 1);
    // File order lets the last entry win on both sides. With "a": 2 and then "a": 3, the token
    // maps to 3, while ids 2 and 3 both still read "a". A negative id is found by token only.
    for (const VocabEntry& e : entries) {
        mt_index_put(&vocab->token_ids, e.key, e.id);
        if (e.id >= 0) vocab->tokens_by_id[(size_t)e.id] = e.key;
    }
    return kOk;
}

int vocab_load(MtVocab* vocab, const char* path) {
    FileBytes file;
    if (plat_file_read_all(path, kMtMaxModelFileBytes, &file) != kReadOk) {
        vocab_clear(vocab);
        return kErrBadFile;
    }
    int rc = vocab_parse(vocab, (const char*)file.data, file.size);
    // The tables hold their own copies of the tokens, so the file's bytes can go.
    plat_file_free(&file);
    return rc;
}

std::string ids_to_text(const MtVocab* vocab, const int64_t* ids, size_t count) {
    std::string joined;
    // Ids outside the table are skipped like those below 2. Tokens are joined before the marks are
    // replaced, so a mark whose bytes are spread over two tokens is still recognised.
    for (size_t i = 0; i < count; ++i)
        if (ids[i] >= 2 && ids[i] < (int64_t)vocab->tokens_by_id.size()) joined += vocab->tokens_by_id[(size_t)ids[i]];
    std::string text;
    text.reserve(joined.size());
    for (size_t i = 0; i < joined.size(); ++i) {
        if (joined.compare(i, 3, "\xE2\x96\x81") == 0) {
            text.push_back(' ');
            // The loop's own step passes the third byte of the mark.
            i += 2;
        } else {
            text.push_back(joined[i]);
        }
    }
    size_t first = text.find_first_not_of(' ');
    // Nothing but spaces, or no text at all; substr would throw on npos as a start.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}
