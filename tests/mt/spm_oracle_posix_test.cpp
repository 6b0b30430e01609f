// Our segmentation against the real SentencePiece: a unigram model is trained on text written
// here, then both split the same sentences.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "mt/mt_tokenizer.h"
#include "support/mt_test_util.h"

namespace {
const char* const kEnglish[] = {
    "the",     "quick",    "brown",   "fox",     "jumps",    "over",      "lazy",    "dog",         "hello",    "world",
    "we",      "are",      "going",   "to",      "park",     "today",     "weather", "is",          "nice",     "and",
    "music",   "playing",  "on",      "my",      "computer", "subtitles", "live",    "translation", "speech",   "sound",
    "morning", "evening",  "good",    "night",   "people",   "talking",   "about",   "new",         "ideas",    "every",
    "day",     "learning", "chinese", "english", "words",    "sentences", "time",    "river",       "mountain", "city",
};
const char* const kChinese[] = {
    "我们", "今天", "天气", "很好", "公园", "散步", "音乐", "电脑", "字幕", "实时", "翻译", "声音",
    "早上", "晚上", "你好", "世界", "朋友", "学习", "中文", "英文", "句子", "时间", "河流", "高山",
    "城市", "人们", "谈论", "新的", "想法", "每天", "北京", "上海", "喜欢", "听",   "看",   "说",
};
// A mark as written and as the training data's punctuation replacement leaves it.
struct Mark {
    const char* text;
    const char* trained;
};
const Mark kMarks[] = {{",", ","},  {".", "."},   {"!", "!"},   {"?", "?"},  {"，", ","}, {"。", ". "},
                       {"！", "!"}, {"？", "?"},  {":", ":"},   {";", ";"},  {"：", ":"}, {"（", "("},
                       {"）", ")"}, {"《", "\""}, {"》", "\""}, {"“", "\""}, {"”", "\""}, {"、", ","}};

struct Lcg {
    uint64_t state = 12345;
    size_t next(size_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (size_t)(state >> 33) % n;
    }
};

template <size_t N>
const char* pick(Lcg& r, const char* const (&list)[N]) {
    return list[r.next(N)];
}

// A sentence of English words, Chinese words or both, with some punctuation: as written, and as
// training saw it ("。" also takes the spaces after it).
struct Sentence {
    std::string text, trained;
};
Sentence sentence(Lcg& r, int kind) {
    Sentence s;
    bool after_full_stop = false;
    int words = 2 + (int)r.next(9);
    for (int i = 0; i < words; ++i) {
        bool chinese = kind == 1 || (kind == 2 && r.next(2) == 0);
        std::string word = chinese ? pick(r, kChinese) : pick(r, kEnglish);
        if (!chinese && !s.text.empty()) {
            s.text += " ";
            if (!after_full_stop) s.trained += " ";
        }
        s.text += word;
        s.trained += word;
        after_full_stop = false;
        if (r.next(5) == 0) {
            const Mark& m = kMarks[r.next(sizeof kMarks / sizeof kMarks[0])];
            s.text += m.text;
            s.trained += m.trained;
            after_full_stop = strcmp(m.text, "。") == 0;
        }
    }
    return s;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// SentencePiece joins a run of unknown characters into one piece; ours keeps one per character.
// Splitting the pieces the table lacks gives what ours must produce.
std::string split_unknown_runs(const SpmModel& spm, const std::string& pieces) {
    std::string out;
    std::istringstream in(pieces);
    for (std::string p; std::getline(in, p, ' ');) {  // a tab can be a piece
        bool known = mt_trie_value(&spm.index, p, -1) >= 0;
        for (size_t i = 0; i < p.size(); ++i) {
            bool char_start = (p[i] & 0xC0) != 0x80;
            if (i == 0 ? !out.empty() : !known && char_start) out += " ";
            out += p[i];
        }
    }
    return out;
}

}  // namespace

// Models trained here with the default rule (nmt_nfkc), with none (identity), and with none and
// the whitespace flags off; every one must split text as SentencePiece splits it after the
// training data's punctuation replacement.
TEST(SpmOracle, OurPiecesMatchSentencePiece) {
    if (run_command("command -v spm_train spm_encode >/dev/null") != 0) GTEST_SKIP() << "sentencepiece tools missing";
    TempDir dir;
    Lcg r;
    std::string corpus;
    for (int i = 0; i < 600; ++i) corpus += sentence(r, i % 3).trained + "\n";
    write_file(dir.file("corpus.txt"), corpus);

    struct Case {
        std::string text, trained;
    };
    std::vector<Case> cases = {
        {"hello world", "hello world"},
        {"the quick brown fox jumps over the lazy dog", "the quick brown fox jumps over the lazy dog"},
        {"我们今天去公园散步", "我们今天去公园散步"},
        {"今天天气很好，我们去散步吧。", "今天天气很好,我们去散步吧. "},
        {"你好。  hello。world", "你好. hello. world"},
        {"他说：“你好！”（真的？）《字幕》、音乐", "他说:\"你好!\"(真的?)\"字幕\",音乐"},
        {"I love 北京 and 上海!", "I love 北京 and 上海!"},
        {"   leading spaces and  double  spaces", "   leading spaces and  double  spaces"},
        {"trailing space ", "trailing space "},
        {"学习 text 和中文。", "学习 text 和中文. "},
        {"Ｈｅｌｌｏ　ｗｏｒｌｄ　１２３", "Ｈｅｌｌｏ　ｗｏｒｌｄ　\"23"},  // full-width forms, ideographic space
        {"hello\tworld", "hello\tworld"},
        {"ﬁne café ｶﾀｶﾅ ①", "ﬁne café ｶﾀｶﾅ ①"},                      // a ligature, a combining accent, half-width kana
        {"zebra ☃☄☂ quartz", "zebra ☃☄☂ quartz"},                    // a run of unknown characters
        {"hello \xff world \xfe\xfd", "hello \xff world \xfe\xfd"},  // not UTF-8: U+FFFD each
        {"A", "A"},
        {"中", "中"},
        {"", ""},
    };
    for (int i = 0; i < 300; ++i) {
        Sentence s = sentence(r, i % 3);
        if (i % 7 == 0) s = {"  " + s.text, "  " + s.trained};
        if (i % 11 == 0) {
            Sentence t = sentence(r, 0);
            s = {s.text + "  " + t.text, s.trained + "  " + t.trained};
        }
        cases.push_back({s.text, s.trained});
    }
    // The text of a control piece: SentencePiece never matches it, ours does.
    const Case control = {"hello </s> world", "hello </s> world"};
    std::string input;
    for (const Case& c : cases) input += c.trained + "\n";
    input += control.trained + "\n";
    write_file(dir.file("input.txt"), input);

    struct Model {
        const char* name;
        const char* options;
    } models[] = {
        {"nmt_nfkc", ""},
        {"identity", " --normalization_rule_name=identity"},
        {"bare", " --normalization_rule_name=identity --add_dummy_prefix=false --remove_extra_whitespaces=false"},
    };
    for (const Model& m : models) {
        std::string cmd = "cd '" + dir.path() + "' && spm_train --input=corpus.txt --model_prefix=" + m.name +
                          " --model_type=unigram --vocab_size=600 --hard_vocab_limit=false" + m.options +
                          " >train.log 2>&1";
        ASSERT_EQ(run_command(cmd), 0) << read_file(dir.file("train.log"));
        std::string model = dir.file(std::string(m.name) + ".model");
        SpmModel spm;
        ASSERT_EQ(spm_load(&spm, model.c_str()), 0) << m.name;
        EXPECT_EQ(spm.normalizer.trie.empty(), strcmp(m.name, "nmt_nfkc") != 0) << m.name;
        std::string out;
        ASSERT_EQ(run_command("spm_encode --model='" + model + "' --output_format=piece <'" + dir.file("input.txt") +
                                  "' 2>/dev/null",
                              &out),
                  0);
        std::vector<std::string> theirs = lines_of(out);
        ASSERT_EQ(theirs.size(), cases.size() + 1) << m.name;
        int agree = 0;
        for (size_t i = 0; i < cases.size(); ++i) {
            std::string ours = mt_pieces(spm, cases[i].text.c_str(), " ");
            EXPECT_EQ(ours, split_unknown_runs(spm, theirs[i])) << m.name << " text: [" << cases[i].text << "]";
            agree += ours == theirs[i];
        }
        // Ours takes "</s>" as the control piece, where SentencePiece has to spell it out.
        std::string want = strcmp(m.name, "bare") == 0 ? "hello ▁ </s> ▁world" : "▁hello ▁ </s> ▁world";
        EXPECT_EQ(mt_pieces(spm, control.text.c_str(), " "), want) << m.name;
        EXPECT_NE(theirs.back(), want) << m.name;
        printf("[oracle] %s: %d of %zu sentences give the same pieces, the rest after splitting unknown runs\n", m.name,
               agree, cases.size());
    }
}
