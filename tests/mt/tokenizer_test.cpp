// The piece table, the vocabulary scanner and the text <-> id conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mt/mt_tokenizer.h"
#include "support/mt_test_util.h"

namespace {
// Builds model files byte by byte and checks what the tokenizer makes of them. The helpers nest:
// varint writes seven bits at a time, lowest first, with the high bit set on all but the last byte
// (300 gives AC 02, 0 gives one zero byte), the field writers put tags in front, and piece and
// normalizer_field join these into model entries. The tests hand the bytes to spm_parse, then
// compare pieces, scores and normalised text. Tables pairs such a piece table with a JSON
// vocabulary for the conversions from text to ids and back.
std::string varint(uint64_t v) {
    std::string out;
    do {
        unsigned char b = v & 0x7F;
        v >>= 7;
        out.push_back((char)(v ? b | 0x80 : b));
    } while (v);
    return out;
}
// Wire type 2 means a length and then that many bytes: field 1 with "ab" gives 0A 02 61 62. Nested
// messages are written the same way, with an encoded message as the data.
std::string bytes_field(int field, const std::string& data) {
    return varint((uint64_t)field << 3 | 2) + varint(data.size()) + data;
}
// Wire type 5 is four bytes, little-endian in the format. They are copied as they lie in memory,
// so the host must be little-endian too.
std::string float_field(int field, float f) {
    std::string out = varint((uint64_t)field << 3 | 5);
    out.append((const char*)&f, 4);
    return out;
}
// The outer field 1 is one entry of the model, and inside it field 1 is the text and field 2 the
// score. Repeated fields simply follow each other, which is why a table can be built with +.
std::string piece(const std::string& text, float score) {
    return bytes_field(1, bytes_field(1, text) + float_field(2, score));
}

// A precompiled character map: a darts-clone double array over the keys' bytes whose leaves hold
// offsets into the NUL-terminated replacements.
std::string charsmap(const std::vector<std::pair<std::string, std::string>>& rules) {
    // Nodes refer to their children by index, because emplace_back may move the vector's elements.
    // A value of -1 means that no key ends at this node.
    struct Node {
        std::map<unsigned char, size_t> kids;
        int64_t value = -1;
    };
    std::vector<Node> nodes(1);
    std::string replacements;
    for (const auto& [from, to] : rules) {
        size_t n = 0;
        for (unsigned char c : from) {
            if (!nodes[n].kids.count(c)) {
                nodes[n].kids[c] = nodes.size();
                nodes.emplace_back();
            }
            n = nodes[n].kids[c];
        }
        // The offset is taken before the text is appended: replacements "A" and " " start at 0 and
        // 2. An empty replacement is a lone NUL, so it still has an offset of its own.
        nodes[n].value = (int64_t)replacements.size();
        replacements += to + '\0';
    }
    // Slot 0 is the root and counts as used from the start, so no child can be placed on it.
    std::vector<uint32_t> units(1, 0);
    std::vector<bool> used(1, true);
    // A node at `pos`: its children, and its leaf under label 0, go to pos ^ offset ^ label.
    std::function<void(size_t, size_t)> place = [&](size_t n, size_t pos) {
        std::vector<unsigned> labels;
        if (nodes[n].value >= 0) labels.push_back(0);
        for (const auto& kid : nodes[n].kids) labels.push_back(kid.first);
        if (labels.empty()) return;
        auto free_at = [&](size_t q) { return q >= used.size() || !used[q]; };
        uint32_t offset = 1;
        // Finds the smallest offset that leaves room for all children at once. With a single key
        // that starts with byte EF, the root tries offset 1, and 0 ^ 1 ^ EF = EE is beyond the
        // array and therefore free; the array then grows to 239 units.
        while (!std::all_of(labels.begin(), labels.end(), [&](unsigned l) { return free_at(pos ^ offset ^ l); }))
            ++offset;
        // The low byte already holds the label the parent wrote there, hence the OR. Bit 8 says
        // that a leaf hangs under label 0, and the offset starts at bit 10.
        units[pos] |= offset << 10 | (nodes[n].value >= 0 ? 1u << 8 : 0);
        for (unsigned l : labels) {
            size_t q = pos ^ offset ^ l;
            if (q >= units.size()) {
                units.resize(q + 1, 0);
                used.resize(q + 1, false);
            }
            used[q] = true;
            // A leaf has the top bit set and carries the replacement's offset. Other units carry
            // their label, by which a lookup can tell whether the slot really belongs to the node
            // it came from. Label 0 stands for the leaf, so keys must not contain a NUL byte.
            units[q] = l == 0 ? 0x80000000u | (uint32_t)nodes[n].value : l;
        }
        // Descends only after all the children have their slots; otherwise a grandchild could take
        // the place of a sibling.
        for (const auto& [label, kid] : nodes[n].kids) place(kid, pos ^ offset ^ label);
    };
    place(0, 0);
    // The blob starts with the size of the trie in bytes, not units, and the replacements run from
    // the end of the trie to the end of the blob.
    uint32_t trie_bytes = (uint32_t)(units.size() * 4);
    std::string blob((const char*)&trie_bytes, 4);
    blob.append((const char*)units.data(), trie_bytes);
    return blob + replacements;
}

// A normaliser message (field 3 of the model) with a character map and flags (-1: not written).
std::string normalizer_field(const std::string& map, int dummy_prefix = -1, int squeeze = -1, int escape = -1) {
    std::string message = bytes_field(1, "test") + bytes_field(2, map);
    const int flags[] = {dummy_prefix, squeeze, escape};
    // The flags are fields 3, 4 and 5 in this order, with wire type 0, which adds nothing to the
    // tag: squeeze = 0 is written as 20 00.
    for (int i = 0; i < 3; ++i)
        if (flags[i] >= 0) message += varint((uint64_t)(3 + i) << 3) + varint((uint64_t)flags[i]);
    return bytes_field(3, message);
}

// Pieces as a protobuf: control pieces first, as sentencepiece writes them.
std::string table_bytes() {
    // Positions here differ from the ids in kVocab: "▁hello" is entry 4 but has id 2. The trailing
    // field 2 is no piece and must not add one.
    return piece("<unk>", 0) + piece("<s>", 0) + piece("</s>", 0) + piece("▁", -2) + piece("▁hello", -3) +
           piece("▁world", -3) + piece("▁he", -4) + piece("llo", -4) + piece("▁a", -3) + piece("你", -5) +
           piece("好", -5) + piece("▁你好", -4) + piece("★", -6) + bytes_field(2, varint(8) + varint(1));
}

const char kVocab[] = R"({"</s>": 0, "<unk>": 1, "▁hello": 2, "▁world": 3, "▁": 4, "▁a": 5, "▁你好": 6, "★": 7,
  "你": 8, "好": 9})";

struct Tables {
    SpmModel spm;
    MtVocab vocab;
    // The checks are EXPECT because gtest's ASSERT macros return from the function, which a
    // constructor does not allow.
    Tables() {
        std::string t = table_bytes();
        EXPECT_EQ(spm_parse(&spm, (const unsigned char*)t.data(), t.size()), 0);
        EXPECT_EQ(vocab_parse(&vocab, kVocab, strlen(kVocab)), kOk);
    }
};

std::vector<int64_t> ids_of(const Tables& t, const char* text) {
    int64_t ids[kMtMaxSourceIds];
    SpmScratch scratch;
    int n = text_to_ids(&t.spm, &t.vocab, text, &scratch, ids);
    return std::vector<int64_t>(ids, ids + n);
}
}  // namespace

// The split with the highest total score wins: "▁hello" at -3 beats "▁he" and "llo" at -8, and
// "▁你好" at -4 beats "▁", "你" and "好" at -12. In "a你好" the longer piece cannot match, since no
// space comes before it. A piece the vocabulary lacks becomes 1, the id of "<unk>".
TEST(Tokenizer, TextToPiecesAndIds) {
    Tables t;
    struct Case {
        const char* text;
        const char* pieces;
        std::vector<int64_t> ids;
    } cases[] = {
        {"   ", "", {}},  // only spaces: nothing, not even 0
        {"", "", {}},
        {"hello  world", "▁hello|▁world", {2, 3, 0}},             // two spaces give one ▁
        {"  hello world  ", "▁hello|▁world", {2, 3, 0}},          // outer spaces
        {"a\t", "▁a|\t", {5, 1, 0}},                              // without a map a tab is no space
        {"hello✓", "▁hello|✓", {2, 1, 0}},                        // unmatched character, full length
        {"hello★", "▁hello|★", {2, 7, 0}},                        // a piece the vocabulary holds
        {"hello\xE4\xBD", "▁hello|\uFFFD|\uFFFD", {2, 1, 1, 0}},  // truncated UTF-8: U+FFFD a byte
        {"你好，", "▁你好|,", {6, 1, 0}},                         // punctuation as training saw it
        {"你好", "▁你好", {6, 0}},                                // the longer piece scores higher
        {"a你好", "▁a|你|好", {5, 8, 9, 0}},
        {"hello▁", "▁hello", {2, 0}},  // a final ▁ is removed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mt_pieces(t.spm, c.text, "|"), c.pieces) << c.text;
        EXPECT_EQ(ids_of(t, c.text), c.ids) << c.text;
    }
}

// The 200 words give 200 pieces, of which 96 are kept. The closing 0 comes on top of that limit,
// so the cut does not swallow it.
TEST(Tokenizer, SourceIsCutAfter96Pieces) {
    Tables t;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "a ";
    std::vector<int64_t> ids = ids_of(t, text.c_str());
    ASSERT_EQ(ids.size(), 97u);
    EXPECT_EQ(ids[95], 5);
    EXPECT_EQ(ids[96], 0);
}

TEST(Tokenizer, PiecesOfAHundredBytes) {
    const std::string z70(70, 'z'), z100(100, 'z');
    std::string bytes = piece("▁", -2) + piece(z70, -1) + piece(z100, -1) + piece("z", -5);
    SpmModel spm;
    ASSERT_EQ(spm_parse(&spm, (const unsigned char*)bytes.data(), bytes.size()), 0);
    // Equal scores: the split whose last piece starts first wins.
    EXPECT_EQ(mt_pieces(spm, (z70 + z100).c_str(), "|"), "▁|" + z70 + "|" + z100);
    EXPECT_EQ(mt_pieces(spm, (z100 + "zz").c_str(), "|"), "▁|z|z|" + z100);
}

// An unmatched character scores 10 below the lowest piece: "xyz" would otherwise take ▁x|y|z.
TEST(Tokenizer, UnknownCharacterPenalty) {
    // With a lowest score of -9 an unmatched character costs -19, so ▁x|y|z comes to -1 - 19 - 1 =
    // -21 and loses to ▁|xy|z at -9 - 9 - 1 = -19.
    std::string bytes = piece("▁", -9) + piece("▁x", -1) + piece("xy", -9) + piece("z", -1);
    SpmModel spm;
    ASSERT_EQ(spm_parse(&spm, (const unsigned char*)bytes.data(), bytes.size()), 0);
    EXPECT_EQ(mt_pieces(spm, "xyz", "|"), "▁|xy|z");
}

TEST(Tokenizer, AsciiPunctuationAsInTraining) {
    struct Case {
        const char* text;
        const char* ascii;
    } cases[] = {
        {"你好，世界。  再见！（１）", "你好,世界. 再见!(\")"},  // "。" takes the spaces after it
        {"“《书》”：？、；", "\"\"书\"\":?,;"},
        {"…～’【】〈〉％「」", "...~'[]<>%\"\""},
        {"．  end∶━", ". end:-"},
        {"０２３４５６７８９", "023456789"},
        {"a. b，", "a. b,"},          // ASCII stays
        {"，\xEF\xBC", ",\xEF\xBC"},  // a mark cut short at the end stays as it is
        {"", ""},
    };
    std::string ascii;
    for (const Case& c : cases) {
        mt_ascii_punctuation(c.text, &ascii);
        EXPECT_EQ(ascii, c.ascii) << c.text;
    }
}

// The piece trie: keys that are prefixes of others, keys that end where others go on, bytes 0 and
// 255, a replaced value, and enough keys to grow the edge table many times.
TEST(Tokenizer, PieceTrie) {
    MtTrie trie;
    EXPECT_EQ(mt_trie_value(&trie, "a", -1), -1);
    const std::string zero("a\0b", 3);
    struct Entry {
        std::string key;
        int32_t value;
    } entries[] = {{"abc", 1}, {"a", 2}, {"abcdef", 3}, {zero, 4}, {"\xFF\xFF", 5}, {"a", 6}};
    for (const Entry& e : entries) mt_trie_put(&trie, e.key, e.value);
    for (int i = 0; i < 5000; ++i) mt_trie_put(&trie, "k" + std::to_string(i * 7919), 100 + i);
    struct Case {
        std::string key;
        int32_t value;
    } cases[] = {
        // What was put, "a" with its last value.
        {"a", 6},
        {"abc", 1},
        {"abcdef", 3},
        {zero, 4},
        {"\xFF\xFF", 5},
        {"k0", 100},
        {"k39587081", 5099},
        // Prefixes, keys beyond a leaf, keys never put.
        {"ab", -1},
        {"abcd", -1},
        {"abcdefg", -1},
        {"abcdefa", -1},  // past a leaf, the walk does not start again at the root
        {"\xFF", -1},
        {"b", -1},
        {"", -1},
        {"k79", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(mt_trie_value(&trie, c.key, -1), c.value) << c.key;
    // A walk from the root meets the keys along a text in order, and stops where none goes on.
    std::vector<int32_t> met;
    uint32_t node = kMtTrieRoot;
    for (char c : std::string("abcdefgh")) {
        const MtTrieEdge* e = mt_trie_step(&trie, node, (unsigned char)c);
        if (!e) break;
        if (e->value != kMtTrieNoValue) met.push_back(e->value);
        node = e->child;
        if (node == kMtTrieRoot) break;
    }
    EXPECT_EQ(met, (std::vector<int32_t>{6, 1, 3}));
}

TEST(Tokenizer, IdsToText) {
    Tables t;
    struct Case {
        std::vector<int64_t> ids;
        const char* text;
    } cases[] = {
        {{0, 1, 1, 0}, ""},                  // ids below 2 are never text
        {{2, 99999, -3, 3}, "hello world"},  // ids beyond the table are skipped; no leading space
        {{4, 4}, ""},                        // nothing but spaces
        {{6, 4, 7}, "你好 ★"},
        {{}, ""},
    };
    // data() may be null for the empty list, so a count of 0 must be enough for an empty text.
    for (const Case& c : cases) EXPECT_EQ(ids_to_text(&t.vocab, c.ids.data(), c.ids.size()), c.text);
}

// Damage between entries rejects the whole table, even after a good piece, while damage inside an
// entry ends just that entry. In the row with a group, the score -5 comes after the group and is
// not read, so 0 stands. A 64-bit varint needs at most ten bytes, hence the row with eleven.
TEST(Tokenizer, PieceTableReading) {
    struct Case {
        const char* name;
        std::string bytes;
        int rc;
        std::vector<std::string> pieces;
        std::vector<float> scores;
    } cases[] = {
        {"score missing", bytes_field(1, bytes_field(1, "ab")) + piece("c", -1), 0, {"ab", "c"}, {0.0f, -1.0f}},
        {"empty piece ignored", piece("", -9) + piece("x", -2), 0, {"x"}, {-2.0f}},
        {"fixed64 and varint fields skipped",
         varint(3 << 3 | 1) + std::string(8, '\xff') + varint(4 << 3) + varint(300) + piece("x", -2),
         0,
         {"x"},
         {-2.0f}},
        {"group wire type", piece("x", -2) + varint(5 << 3 | 3), kErrBadFile, {}, {}},
        {"end group wire type", varint(1 << 3 | 4) + piece("x", -2), kErrBadFile, {}, {}},
        {"length past the end", piece("x", -2) + varint(1 << 3 | 2) + varint(100) + "abc", kErrBadFile, {}, {}},
        {"varint past the end", piece("x", -2) + "\x80", kErrBadFile, {}, {}},
        {"varint beyond 64 bits", std::string(10, '\xff') + "\x01", kErrBadFile, {}, {}},
        {"fixed32 past the end", varint(2 << 3 | 5) + "ab", kErrBadFile, {}, {}},
        {"no piece", bytes_field(2, "abc"), kErrBadFile, {}, {}},
        // A broken entry ends early and keeps what it read: here the piece, not the score.
        {"entry cut short", bytes_field(1, bytes_field(1, "ok") + varint(2 << 3 | 5) + "ab"), 0, {"ok"}, {0.0f}},
        {"entry with a group",
         bytes_field(1, bytes_field(1, "g") + varint(7 << 3 | 3) + float_field(2, -5)),
         0,
         {"g"},
         {0.0f}},
    };
    for (const Case& c : cases) {
        SpmModel spm;
        EXPECT_EQ(spm_parse(&spm, (const unsigned char*)c.bytes.data(), c.bytes.size()), c.rc) << c.name;
        if (c.rc != kOk) continue;
        EXPECT_EQ(spm.pieces, c.pieces) << c.name;
        EXPECT_EQ(spm.scores, c.scores) << c.name;
    }
}

TEST(Tokenizer, PieceTableKeepsLastOfDuplicatesAndFileErrors) {
    std::string bytes = piece("ab", -1) + piece("abc", -7) + piece("ab", -3);
    SpmModel spm;
    ASSERT_EQ(spm_parse(&spm, (const unsigned char*)bytes.data(), bytes.size()), 0);
    EXPECT_EQ(spm.pieces.size(), 3u);
    EXPECT_EQ(mt_trie_value(&spm.index, "ab", -1), 2);
    EXPECT_EQ(spm.longest, 3u);
    EXPECT_EQ(spm.lowest, -7.0f);

    TempDir dir;
    write_file(dir.file("empty.spm"), "");
    EXPECT_NE(spm_load(&spm, dir.file("empty.spm").c_str()), 0);
    EXPECT_TRUE(spm.pieces.empty());
    EXPECT_NE(spm_load(&spm, dir.file("missing.spm").c_str()), 0);
    write_file(dir.file("ok.spm"), bytes);
    EXPECT_EQ(spm_load(&spm, dir.file("ok.spm").c_str()), 0);
}

// The fallback is -100 because -1 can be a stored id, as for "b" in one row. The size follows the
// highest id seen, plus one: ids 5, 2, 2 give 6, although "a" ends up with 2. The surrogate pair
// D83D DE00 combines to U+1F600, four bytes in UTF-8.
TEST(Tokenizer, VocabularyScan) {
    struct Case {
        const char* json;
        int rc;
        std::vector<std::pair<std::string, int32_t>> ids;  // token -> expected id (-100: absent)
        size_t size;                                       // tokens by id
    } cases[] = {
        {R"({"a\"b": 2, "c\\d": 3, "e\/f": 4})", kOk, {{"a\"b", 2}, {"c\\d", 3}, {"e/f", 4}}, 5},
        {R"({"\uD83D\uDE00": 1, "\u00e9\u4f60": 2})", kOk, {{"\xF0\x9F\x98\x80", 1}, {"é你", 2}}, 3},
        {R"({"\b\f\n\r\t\q": 1})", kOk, {{"\b\f\n\r\tq", 1}}, 2},
        {R"({"ok": 1, "x\u1)", kOk, {{"ok", 1}}, 2},                   // the data ends inside a key: dropped
        {R"({"a": 1, "b" 2, "c": 3})", kOk, {{"a", 1}, {"b", 3}}, 4},  // the colon after "b" is found later
        {R"({"a": 1, "b"})", kOk, {{"a", 1}, {"b", -100}}, 2},         // a key without a colon ends the scan
        {R"({"a": 5, "a": 2, "b": 2})", kOk, {{"a", 2}, {"b", 2}}, 6},
        {R"({"a":  +7, "b": -1, "c": x})", kOk, {{"a", 7}, {"b", -1}, {"c", 0}}, 8},
        {R"({"a": -1})", kErrBadFile, {}, 0},        // highest id below 0
        {R"({"a": 99999999})", kErrBadFile, {}, 0},  // an id list that would not fit
        {R"({})", kErrBadFile, {}, 0},
        {R"({"unterminated)", kErrBadFile, {}, 0},
    };
    for (const Case& c : cases) {
        MtVocab v;
        ASSERT_EQ(vocab_parse(&v, c.json, strlen(c.json)), c.rc) << c.json;
        if (c.rc != kOk) continue;
        for (const auto& [token, id] : c.ids) EXPECT_EQ(mt_index_value(&v.token_ids, token, -100), id) << c.json;
        EXPECT_EQ(v.tokens_by_id.size(), c.size) << c.json;
    }
    // The two directions may disagree after duplicates: "a" now maps to 2, yet slot 5 still says
    // "a", while slot 2 went from "a" to "b".
    MtVocab v;
    const char* gaps = R"({"a": 5, "a": 2, "b": 2})";
    ASSERT_EQ(vocab_parse(&v, gaps, strlen(gaps)), kOk);
    EXPECT_EQ(v.tokens_by_id[5], "a");  // a repeated id keeps the token of its last entry
    EXPECT_EQ(v.tokens_by_id[2], "b");
    EXPECT_EQ(v.tokens_by_id[3], "");  // ids no entry names are empty
}

TEST(Tokenizer, NormaliserFromTheCharacterMap) {
    const std::string map = charsmap({{"Ａ", "A"}, {"\u3000", " "}, {"ab", "Q"}, {"a", "1"}, {"x", ""}});
    struct Case {
        const char* what;
        std::string normalizer;
        const char* text;
        const char* normalized;
    } cases[] = {
        {"no map", "", "  ＡＡ  b ", "▁ＡＡ▁b"},
        {"empty map", normalizer_field(""), "  ＡＡ  b ", "▁ＡＡ▁b"},
        {"replaced", normalizer_field(map), "ＡＡ", "▁AA"},
        {"mapped spaces squeezed", normalizer_field(map), "\u3000hello\u3000\u3000 world\u3000", "▁hello▁world"},
        {"longest key wins", normalizer_field(map), "abc ac", "▁Qc▁1c"},
        {"deleted", normalizer_field(map), "xhexllo", "▁hello"},
        {"nothing left", normalizer_field(map), "x", ""},
        {"no dummy prefix", normalizer_field(map, 0), "ＡＡ b", "AA▁b"},
        {"spaces kept", normalizer_field(map, 1, 0), "  a\u3000b ", "▁▁▁1▁b▁"},
        {"spaces not escaped", normalizer_field(map, 1, 1, 0), " a  b ", " 1 b"},
    };
    for (const Case& c : cases) {
        std::string bytes = piece("▁", -1) + c.normalizer;
        SpmModel spm;
        ASSERT_EQ(spm_parse(&spm, (const unsigned char*)bytes.data(), bytes.size()), 0) << c.what;
        SpmScratch scratch;
        EXPECT_EQ(spm_normalize(&spm, c.text, &scratch), c.normalized) << c.what;
    }
}

TEST(Tokenizer, BrokenCharacterMaps) {
    const std::string map = charsmap({{"Ａ", "A"}});
    uint32_t trie_bytes;
    memcpy(&trie_bytes, map.data(), 4);
    auto with_size = [&](uint32_t size) { return std::string((const char*)&size, 4) + map.substr(4); };
    struct Case {
        const char* what;
        std::string normalizer;
    } cases[] = {
        {"shorter than its size", normalizer_field("ab")},
        {"no trie", normalizer_field(with_size(0))},
        {"trie of part of a unit", normalizer_field(with_size(trie_bytes - 2))},
        {"no replacements", normalizer_field(map.substr(0, 4 + trie_bytes))},
        {"replacements without a final NUL", normalizer_field(map.substr(0, map.size() - 1))},
        {"group in the normaliser message", bytes_field(3, bytes_field(2, map) + varint(9 << 3 | 3))},
        {"varint cut short", bytes_field(3, bytes_field(2, map) + varint(3 << 3) + "\x80")},
    };
    for (const Case& c : cases) {
        std::string bytes = piece("▁", -1) + c.normalizer;
        SpmModel spm;
        EXPECT_EQ(spm_parse(&spm, (const unsigned char*)bytes.data(), bytes.size()), kErrBadFile) << c.what;
        EXPECT_TRUE(spm.pieces.empty()) << c.what;
    }
    // A trie whose links lead out of its tables loses those keys, nothing else.
    std::string far = map, out_of_range = map;
    for (size_t at = 4; at < 4 + trie_bytes; at += 4) {
        uint32_t unit;
        memcpy(&unit, far.data() + at, 4);
        if (unit & 0x80000000u) {
            unit = 0x80000000u | 0x7FFFFFFFu;  // a replacement beyond the run
            memcpy(out_of_range.data() + at, &unit, 4);
        }
    }
    uint32_t root = 0x3FFFFFu << 10;  // children far beyond the array
    memcpy(far.data() + 4, &root, 4);
    for (const std::string& broken : {far, out_of_range}) {
        std::string bytes = piece("▁", -1) + normalizer_field(broken);
        SpmModel spm;
        ASSERT_EQ(spm_parse(&spm, (const unsigned char*)bytes.data(), bytes.size()), 0);
        SpmScratch scratch;
        EXPECT_EQ(spm_normalize(&spm, "ＡＡ b", &scratch), "▁ＡＡ▁b");
    }
}
