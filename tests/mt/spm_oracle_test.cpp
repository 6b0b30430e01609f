// Our segmentation against the real SentencePiece: a unigram model is trained on text written
// here, then both split the same sentences.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "mt/mt_tokenizer.h"
#include "support/mt_test_util.h"

namespace {
// Draws one seeded stream of random sentences for two uses: 600 become the training corpus, and
// 300 more join the hand-written cases that both tokenizers split. The model that spm_train writes
// is loaded with spm_load and also handed to spm_encode, so the two sides work from the same
// pieces and scores. Results are matched by position, which needs exactly one output line for each
// case. Without the SentencePiece tools the test is skipped.
const char* const kEnglish[] = {
    "the",     "quick",  "brown",  "fox",    "jumps",   "over",    "lazy",    "dog",     "hello",  "world",
    "we",      "are",    "going",  "to",     "park",    "today",   "weather", "is",      "nice",   "and",
    "music",   "playing", "on",    "my",     "computer", "subtitles", "live", "translation", "speech", "sound",
    "morning", "evening", "good",  "night",  "people",  "talking", "about",   "new",     "ideas",  "every",
    "day",     "learning", "chinese", "english", "words", "sentences", "time", "river",   "mountain", "city",
};
const char* const kChinese[] = {
    "我们", "今天", "天气", "很好", "公园", "散步", "音乐", "电脑", "字幕", "实时", "翻译", "声音",
    "早上", "晚上", "你好", "世界", "朋友", "学习", "中文", "英文", "句子", "时间", "河流", "高山",
    "城市", "人们", "谈论", "新的", "想法", "每天", "北京", "上海", "喜欢", "听", "看", "说",
};
const char* const kPunct[] = {",", ".", "!", "?", "，", "。", "！", "？", ":", ";"};

// The fixed seed makes corpus and cases repeat from run to run. The shift drops the low bits,
// which have short periods in a generator modulo 2^64, and leaves 31 bits for the remainder. n
// must not be 0.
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

// A sentence of English words, Chinese words or both, with some punctuation.
std::string sentence(Lcg& r, int kind) {
    std::string s;
    int words = 2 + (int)r.next(9);
    for (int i = 0; i < words; ++i) {
        // The extra draw happens for kind 2 alone. Adding or dropping a draw shifts the stream and
        // so changes the sentences that follow.
        bool chinese = kind == 1 || (kind == 2 && r.next(2) == 0);
        if (chinese) {
            s += pick(r, kChinese);
        } else {
            // Only English words get a space before them: "hello" followed by "今天" gives
            // "hello今天", and a sentence does not start with a space.
            if (!s.empty()) s += " ";
            s += pick(r, kEnglish);
        }
        if (r.next(6) == 0) s += pick(r, kPunct);
    }
    return s;
}

}  // namespace

TEST(SpmOracle, OurPiecesMatchSentencePiece) {
    if (run_command("command -v spm_train spm_encode >/dev/null") != 0) GTEST_SKIP() << "sentencepiece tools missing";
    TempDir dir;
    Lcg r;
    std::string corpus;
    for (int i = 0; i < 600; ++i) corpus += sentence(r, i % 3) + "\n";
    write_file(dir.file("corpus.txt"), corpus);
    // Identity normalisation keeps SentencePiece from rewriting characters, and the soft limit
    // lets training succeed when this small corpus yields fewer than 600 pieces. The cd puts
    // m.model and train.log in the temporary directory.
    std::string cmd = "cd '" + dir.path() +
                      "' && spm_train --input=corpus.txt --model_prefix=m --model_type=unigram --vocab_size=600"
                      " --normalization_rule_name=identity --hard_vocab_limit=false >train.log 2>&1";
    ASSERT_EQ(run_command(cmd), 0) << read_file(dir.file("train.log"));
    SpmModel spm;
    ASSERT_EQ(spm_load(&spm, dir.file("m.model").c_str()), 0);

    struct Case {
        std::string text;
        bool same;  // false: a difference by design of our tokenizer
    };
    std::vector<Case> cases = {
        {"hello world", true},
        {"the quick brown fox jumps over the lazy dog", true},
        {"我们今天去公园散步", true},
        {"今天天气很好，我们去散步吧。", true},
        {"I love 北京 and 上海!", true},
        {"   leading spaces and  double  spaces", true},
        {"trailing space ", true},
        {"学习 text 和中文。", true},
        {"A", true},
        {"中", true},
        {"", true},
        {"zebra ☃☄☂ quartz", false},  // a run of unknown characters: one piece there, one each here
        {"hello </s> world", false},    // the text of a control piece
        {"hello\tworld", false},        // a tab is a blank here only
        {"hello \xff\xfe world", false},  // invalid UTF-8: replaced there, copied here
    };
    // The stream goes on from where the corpus ended. Where i is a multiple of both 7 and 11, as
    // at 0 and 77, a sentence gets the leading spaces and a second sentence.
    for (int i = 0; i < 300; ++i) {
        std::string s = sentence(r, i % 3);
        if (i % 7 == 0) s = "  " + s;
        if (i % 11 == 0) s += "  " + sentence(r, 0);
        cases.push_back({s, true});
    }
    // An empty case still writes its newline, so line i of the output belongs to case i.
    std::string input;
    for (const Case& c : cases) input += c.text + "\n";
    write_file(dir.file("input.txt"), input);
    std::string out;
    ASSERT_EQ(run_command("spm_encode --model='" + dir.file("m.model") + "' --output_format=piece <'" +
                              dir.file("input.txt") + "' 2>/dev/null",
                          &out),
              0);
    std::vector<std::string> theirs;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) theirs.push_back(line);
    ASSERT_EQ(theirs.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string ours = mt_pieces(spm, cases[i].text.c_str(), " ");
        // Listed differences are checked as well: a false case fails as soon as both sides agree.
        if (cases[i].same)
            EXPECT_EQ(ours, theirs[i]) << "text: [" << cases[i].text << "]";
        else
            EXPECT_NE(ours, theirs[i]) << "text: [" << cases[i].text << "]";
    }
}
