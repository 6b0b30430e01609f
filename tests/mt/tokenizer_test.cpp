// The piece table, the vocabulary scanner and the text <-> id conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mt/mt_tokenizer.h"
#include "support/mt_test_util.h"

namespace {
std::string varint(uint64_t v) {
    std::string out;
    do {
        unsigned char b = v & 0x7F;
        v >>= 7;
        out.push_back((char)(v ? b | 0x80 : b));
    } while (v);
    return out;
}
std::string bytes_field(int field, const std::string& data) { return varint((uint64_t)field << 3 | 2) + varint(data.size()) + data; }
std::string float_field(int field, float f) {
    std::string out = varint((uint64_t)field << 3 | 5);
    out.append((const char*)&f, 4);
    return out;
}
std::string piece(const std::string& text, float score) { return bytes_field(1, bytes_field(1, text) + float_field(2, score)); }

// Pieces as a protobuf: control pieces first, as sentencepiece writes them.
std::string table_bytes() {
    return piece("<unk>", 0) + piece("<s>", 0) + piece("</s>", 0) + piece("▁", -2) + piece("▁hello", -3) +
           piece("▁world", -3) + piece("▁he", -4) + piece("llo", -4) + piece("▁a", -3) + piece("你", -5) +
           piece("好", -5) + piece("▁你好", -4) + piece("★", -6) + bytes_field(2, varint(8) + varint(1));
}

const char kVocab[] = R"({"</s>": 0, "<unk>": 1, "▁hello": 2, "▁world": 3, "▁": 4, "▁a": 5, "▁你好": 6, "★": 7,
  "你": 8, "好": 9})";

struct Tables {
    SpmModel spm;
    MtVocab vocab;
    Tables() {
        std::string t = table_bytes();
        EXPECT_EQ(spm_parse(&spm, (const unsigned char*)t.data(), t.size()), 0);
        EXPECT_EQ(vocab_parse(&vocab, kVocab, strlen(kVocab)), 0);
    }
};

std::vector<int64_t> ids_of(const Tables& t, const char* text) {
    int64_t ids[kMtMaxSourceIds];
    int n = text_to_ids(&t.spm, &t.vocab, text, ids);
    return std::vector<int64_t>(ids, ids + n);
}
}  // namespace

TEST(Tokenizer, TextToPiecesAndIds) {
    Tables t;
    struct Case {
        const char* text;
        const char* pieces;
        std::vector<int64_t> ids;
    } cases[] = {
        {"   ", "", {}},                                               // only spaces: nothing, not even 0
        {"", "", {}},
        {"hello  world", "▁hello|▁world", {2, 3, 0}},                  // two spaces give one ▁
        {"  hello world\n", "▁hello|▁world", {2, 3, 0}},               // leading spaces, trailing newline
        {"\thello", "▁|▁hello", {4, 2, 0}},                            // leading tab: two ▁
        {"hello \t\r\nworld", "▁hello|▁world", {2, 3, 0}},             // a run of blanks is one ▁
        {"hello✓", "▁hello|✓", {2, 1, 0}},                             // unmatched character, full length
        {"hello★", "▁hello|★", {2, 7, 0}},                             // a piece the vocabulary holds
        {"hello\xE4\xBD", "▁hello|\xE4|\xBD", {2, 1, 1, 0}},           // truncated UTF-8: byte by byte
        {"你好", "▁你好", {6, 0}},                                     // the longer piece scores higher
        {"a你好", "▁a|你|好", {5, 8, 9, 0}},
        {"hello▁", "▁hello", {2, 0}},                                  // a final ▁ is removed
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mt_pieces(t.spm, c.text, "|"), c.pieces) << c.text;
        EXPECT_EQ(ids_of(t, c.text), c.ids) << c.text;
    }
}

TEST(Tokenizer, SourceIsCutAfter96Pieces) {
    Tables t;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "a ";
    std::vector<int64_t> ids = ids_of(t, text.c_str());
    ASSERT_EQ(ids.size(), 97u);
    EXPECT_EQ(ids[95], 5);
    EXPECT_EQ(ids[96], 0);
}

TEST(Tokenizer, PiecesLongerThanTheIndexedPrefixes) {
    const std::string z70(70, 'z'), z100(100, 'z');
    std::string bytes = piece("▁", -2) + piece(z70, -1) + piece(z100, -1) + piece("z", -5);
    SpmModel spm;
    ASSERT_EQ(spm_parse(&spm, (const unsigned char*)bytes.data(), bytes.size()), 0);
    // Equal scores: the split whose last piece starts first wins.
    EXPECT_EQ(mt_pieces(spm, (z70 + z100).c_str(), "|"), "▁|" + z70 + "|" + z100);
    EXPECT_EQ(mt_pieces(spm, (z100 + "zz").c_str(), "|"), "▁|z|z|" + z100);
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
    for (const Case& c : cases) EXPECT_EQ(ids_to_text(&t.vocab, c.ids.data(), c.ids.size()), c.text);
}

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
        {"fixed64 and varint fields skipped", varint(3 << 3 | 1) + std::string(8, '\xff') + varint(4 << 3) +
                                                   varint(300) + piece("x", -2),
         0, {"x"}, {-2.0f}},
        {"group wire type", piece("x", -2) + varint(5 << 3 | 3), 1, {}, {}},
        {"end group wire type", varint(1 << 3 | 4) + piece("x", -2), 1, {}, {}},
        {"length past the end", piece("x", -2) + varint(1 << 3 | 2) + varint(100) + "abc", 1, {}, {}},
        {"varint past the end", piece("x", -2) + "\x80", 1, {}, {}},
        {"varint beyond 64 bits", std::string(10, '\xff') + "\x01", 1, {}, {}},
        {"fixed32 past the end", varint(2 << 3 | 5) + "ab", 1, {}, {}},
        {"no piece", bytes_field(2, "abc"), 1, {}, {}},
        // A broken entry ends early and keeps what it read: here the piece, not the score.
        {"entry cut short", bytes_field(1, bytes_field(1, "ok") + varint(2 << 3 | 5) + "ab"), 0, {"ok"}, {0.0f}},
        {"entry with a group", bytes_field(1, bytes_field(1, "g") + varint(7 << 3 | 3) + float_field(2, -5)), 0,
         {"g"}, {0.0f}},
    };
    for (const Case& c : cases) {
        SpmModel spm;
        EXPECT_EQ(spm_parse(&spm, (const unsigned char*)c.bytes.data(), c.bytes.size()), c.rc) << c.name;
        if (c.rc != 0) continue;
        EXPECT_EQ(spm.pieces, c.pieces) << c.name;
        EXPECT_EQ(spm.scores, c.scores) << c.name;
    }
}

TEST(Tokenizer, PieceTableKeepsLastOfDuplicatesAndFileErrors) {
    std::string bytes = piece("ab", -1) + piece("abc", -7) + piece("ab", -3);
    SpmModel spm;
    ASSERT_EQ(spm_parse(&spm, (const unsigned char*)bytes.data(), bytes.size()), 0);
    EXPECT_EQ(spm.pieces.size(), 3u);
    EXPECT_EQ(mt_index_value(&spm.index, "ab", -1), 2);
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

TEST(Tokenizer, VocabularyScan) {
    struct Case {
        const char* json;
        int rc;
        std::vector<std::pair<std::string, int32_t>> ids;  // token -> expected id (-100: absent)
        size_t size;                                       // tokens by id
    } cases[] = {
        {R"({"a\"b": 2, "c\\d": 3, "e\/f": 4})", 0, {{"a\"b", 2}, {"c\\d", 3}, {"e/f", 4}}, 5},
        {R"({"\uD83D\uDE00": 1, "\u00e9\u4f60": 2})", 0, {{"\xF0\x9F\x98\x80", 1}, {"é你", 2}}, 3},
        {R"({"\b\f\n\r\t\q": 1})", 0, {{"\b\f\n\r\tq", 1}}, 2},
        {R"({"ok": 1, "x\u1)", 0, {{"ok", 1}}, 2},            // the data ends inside a key: dropped
        {R"({"a": 1, "b" 2, "c": 3})", 0, {{"a", 1}, {"b", 3}}, 4},  // the colon after "b" is found later
        {R"({"a": 1, "b"})", 0, {{"a", 1}, {"b", -100}}, 2},  // a key without a colon ends the scan
        {R"({"a": 5, "a": 2, "b": 2})", 0, {{"a", 2}, {"b", 2}}, 6},
        {R"({"a":  +7, "b": -1, "c": x})", 0, {{"a", 7}, {"b", -1}, {"c", 0}}, 8},
        {R"({"a": -1})", 1, {}, 0},                           // highest id below 0
        {R"({"a": 99999999})", 1, {}, 0},                     // an id list that would not fit
        {R"({})", 1, {}, 0},
        {R"({"unterminated)", 1, {}, 0},
    };
    for (const Case& c : cases) {
        MtVocab v;
        ASSERT_EQ(vocab_parse(&v, c.json, strlen(c.json)), c.rc) << c.json;
        if (c.rc != 0) continue;
        for (const auto& [token, id] : c.ids) EXPECT_EQ(mt_index_value(&v.token_ids, token, -100), id) << c.json;
        EXPECT_EQ(v.tokens_by_id.size(), c.size) << c.json;
    }
    MtVocab v;
    const char* gaps = R"({"a": 5, "a": 2, "b": 2})";
    ASSERT_EQ(vocab_parse(&v, gaps, strlen(gaps)), 0);
    EXPECT_EQ(v.tokens_by_id[5], "a");  // a repeated id keeps the token of its last entry
    EXPECT_EQ(v.tokens_by_id[2], "b");
    EXPECT_EQ(v.tokens_by_id[3], "");  // ids no entry names are empty
}
