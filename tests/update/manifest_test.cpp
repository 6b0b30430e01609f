// The manifest scanner: string values, entry rules and the paths an entry may name.
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
struct Read {
    ManifestRead info;
    std::vector<ResourceItem> items;
};

Read read(const std::string& text) {
    Read r;
    r.items.resize(kMaxItems);
    manifest_read(text.c_str(), r.items.data(), &r.info);
    r.items.resize((size_t)r.info.count);
    return r;
}

std::string entry(const std::string& path, const std::string& extra = "") {
    return R"({"path": ")" + path + R"(", "url": "u/)" + path + "\"" + extra + "}";
}
}  // namespace

TEST(ManifestString, ValuesAndEscapes) {
    struct Case {
        const char* text;
        const char* key;
        bool present;
        const char* value;
    } cases[] = {
        {R"({"a": "x"})", "a", true, "x"},
        {R"({"a":"x\"y\\z\/w"})", "a", true, "x\"y\\z/w"},
        {R"({"a": "1\n2\t3\u0041"})", "a", true, "1\n2\t3u0041"},  // no Unicode escapes
        {R"({"a": ""})", "a", true, ""},
        {R"({"a": 12})", "a", false, ""},
        {R"({"a": null})", "a", false, ""},
        {R"({"b": "a", "a": "second"})", "a", true, "second"},
        {R"({"x": "a": "inside"})", "a", true, "inside"},  // key position is not tested
        {R"({"a": "open)", "a", false, ""},
    };
    for (const Case& c : cases) {
        char out[64] = "unchanged";
        EXPECT_EQ(manifest_string(c.text, c.key, out, sizeof out), c.present) << c.text;
        if (c.present) {
            EXPECT_STREQ(out, c.value) << c.text;
        }
    }
    char small[4];
    EXPECT_TRUE(manifest_string(R"({"a": "abcdef"})", "a", small, sizeof small));
    EXPECT_STREQ(small, "abc");
    std::string huge = R"({"a": ")" + std::string(1024, 'x') + "\"}";
    char out[8];
    EXPECT_FALSE(manifest_string(huge.c_str(), "a", out, sizeof out));
}

TEST(ManifestPath, OnlyRelativePathsInsideTheProgramFolder) {
    struct Case {
        const char* path;
        bool safe;
    } cases[] = {
        {"models/a/b.onnx", true},
        {"bin/linux/libx.so", true},
        {"a..b/c", true},
        {"./a", true},
        {"", false},
        {"/etc/passwd", false},
        {"\\etc\\passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"..", false},
        {"a\\..\\..\\x", false},  // backslash-separated parents
        {"a/b\x01", false},
        {"a\nb", false},
        {"a\x7f", false},
    };
    for (const Case& c : cases) EXPECT_EQ(manifest_path_safe(c.path), c.safe) << c.path;
}

TEST(ManifestRead, EntriesDefaultsAndLimits) {
    Read r = read(R"({"version": "2.0", "files": [)" +
                  entry("models/a.bin", R"(, "size": 12, "kind": "model", "group": "asr_zh")") + ", " + entry("b.txt") +
                  ", " + entry("c.txt", R"(, "size": "12")") + ", " + entry("d.txt", R"(, "platform": "Win")") + ", " +
                  entry("e.txt", R"(, "platform": "linux")") + R"(, {"url": "x"}, {"path": "nourl"}, )" +
                  entry("../up.txt") + "]}");
    EXPECT_STREQ(r.info.version, "2.0");
    ASSERT_EQ(r.info.count, 5);
    EXPECT_EQ(r.info.refused, 1);
    EXPECT_EQ(r.items[0].size, 12u);
    EXPECT_STREQ(r.items[0].kind, "model");
    EXPECT_STREQ(r.items[1].platform, "any");
    EXPECT_STREQ(r.items[1].kind, "data");
    EXPECT_STREQ(r.items[1].label, "b.txt");
    EXPECT_STREQ(r.items[1].version, "-");
    EXPECT_EQ(r.items[1].status, kItemUnchecked);
    EXPECT_EQ(r.items[2].size, 0u);       // a quoted size is no size
    EXPECT_EQ(r.items[3].applicable, 0);  // "Win" is no platform of ours
    EXPECT_EQ(r.items[4].applicable, 1);
}

TEST(ManifestRead, ScannerQuirksKeptFromTheFormat) {
    // The first "version" anywhere wins, also inside an entry.
    Read first = read(R"({"files": [)" + entry("a", R"(, "version": "entry-v")") + R"(], "version": "top"})");
    EXPECT_STREQ(first.info.version, "entry-v");
    EXPECT_STREQ(read(R"({"files": []})").info.version, "unknown");
    // Two applicable apps: the last one's file name is the program; a path is cut to its name.
    Read apps =
        read(R"({"files": [)" + entry("bin/one", R"(, "kind": "app")") + "," + entry("dir/two", R"(, "kind": "app")") +
             "," + entry("three", R"(, "kind": "app", "platform": "win")") + "]}");
    EXPECT_STREQ(apps.info.program_file, "two");
    EXPECT_STREQ(apps.items[0].path, "one");
    // Cut at the last separator of either kind (a fuzzed "x/\\h" once kept "\\h").
    Read mixed = read(R"({"files": [)" + entry("x/\\\\h", R"(, "kind": "app")") + "," +
                      entry("a\\\\b/c", R"(, "kind": "app")") + "]}");
    EXPECT_STREQ(mixed.items[0].path, "h");
    EXPECT_STREQ(mixed.items[1].path, "c");
    // A label holding "}" ends its object early.
    Read brace = read(R"({"files": [{"label": "a}b", "path": "p", "url": "u"}, )" + entry("q") + "]}");
    ASSERT_EQ(brace.info.count, 1);
    EXPECT_STREQ(brace.items[0].path, "q");
    // At most 128 entries; objects of 2048 bytes or more are skipped.
    std::string many = R"({"files": [)";
    for (int i = 0; i < 130; ++i) many += entry("f" + std::to_string(i)) + ",";
    Read capped = read(many + "]}");
    EXPECT_EQ(capped.info.count, kMaxItems);
    EXPECT_STREQ(capped.items[127].path, "f127");
    Read big = read(R"({"files": [)" + entry("big", R"(, "label": ")" + std::string(2040, 'x') + "\"") + "]}");
    EXPECT_EQ(big.info.count, 0);
    // An app whose name could reach a command line never becomes the program file.
    Read quoted = read(R"({"files": [)" + entry("x&y", R"(, "kind": "app")") + "]}");
    EXPECT_STREQ(quoted.info.program_file, "");
}
