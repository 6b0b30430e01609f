// The manifest scanner: string values, entry rules and the paths an entry may name.
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_log.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "update/update_state.h"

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

// The path decides where an entry's bytes land, whatever kind it declares; the updater's own
// files, the settings and the staging folder are never an item.
TEST(ManifestPath, ThePathDecidesWhereTheBytesLand) {
    struct Case {
        const char* kind;
        const char* path;
        int landing;
    } cases[] = {
        {"model", "models/zh/encoder.onnx", kLandModel},
        {"data", "models/zh/encoder.onnx", kLandData},
        {"data", "readme.txt", kLandData},
        {"data", "docs/a/b.txt", kLandData},
        {"app", "tarnquil", kLandProgram},
        {"runtime", "bin/linux/libonnxruntime.so", kLandRuntime},
        {"runtime", "models/x/custom.so", kLandRuntime},  // declared code is staged wherever it goes
        // The program file and the runtime folder hold code, whatever the server calls them.
        {"data", "tarnquil", kLandProgram},
        {"model", "tarnquil", kLandProgram},
        {"data", "Tarnquil. ", kLandProgram},  // as Windows opens it
        {"data", "./tarnquil", kLandProgram},
        {"data", "bin/linux/libsherpa-onnx-c-api.so", kLandRuntime},
        {"model", "bin/linux/libonnxruntime.so", kLandRuntime},
        {"data", "BIN\\Linux\\libx.so", kLandRuntime},
        {"data", "bin//linux/./sub/libx.so", kLandRuntime},
        {"data", "bin/linux", kLandRefused},  // over the folder itself
        {"data", "bin", kLandRefused},
        // Models land only under models/.
        {"model", "readme.txt", kLandRefused},
        {"model", "models", kLandRefused},
        {"app", "models", kLandRefused},  // the program's name decides what the restart starts
        {"app", "bin", kLandRefused},
        {"model", "docs/models/a.onnx", kLandRefused},
        // The restart script, the lock, the settings, the failure report, the staging folder.
        {"runtime", "tq_update.sh", kLandRefused},
        {"app", "tq_update.sh", kLandRefused},
        {"data", "TQ_UPDATE.CMD", kLandRefused},
        {"data", "tq_update.sh.", kLandRefused},
        {"data", "update.lock", kLandRefused},
        {"data", "update.failed", kLandRefused},
        {"model", "tarnquil.json", kLandRefused},
        {"data", "./tarnquil.json", kLandRefused},
        {"data", "updates/2/tarnquil", kLandRefused},
        {"runtime", "Updates/2/bin/linux/libx.so", kLandRefused},
        {"data", "transcripts/2027-01-01_10.txt", kLandRefused},
        // Marker and resume files, anywhere.
        {"model", "models/zh/.tqver", kLandRefused},
        {"model", "models/zh/encoder.onnx.tqver", kLandRefused},
        {"model", "models/zh/encoder.onnx.part", kLandRefused},
        {"model", "models/zh/encoder.onnx.part.chunk", kLandRefused},
        {"model", "models/zh/encoder.onnx.part.merge", kLandRefused},
        {"data", "x.PART", kLandRefused},
        {"data", ".ready", kLandRefused},
        {"runtime", "bin/linux/.ready", kLandRefused},
        {"data", "token.key", kLandRefused},
        {"data", "docs/Token.Key", kLandRefused},
        // Names Windows reads as something else; paths that climb out.
        {"data", "c:/windows/x.dll", kLandRefused},
        {"data", "readme.txt:stream", kLandRefused},
        {"data", "a/.../b", kLandRefused},
        {"data", "./", kLandRefused},
        {"data", "../tarnquil", kLandRefused},
        {"data", "/etc/passwd", kLandRefused},
    };
    for (const Case& c : cases) {
        ManifestVerdict v = manifest_classify(c.kind, c.path, "");
        EXPECT_EQ(v.landing, c.landing) << c.kind << " " << c.path;
        EXPECT_EQ(v.reason[0] != 0, c.landing == kLandRefused) << c.path;
    }
    // A program renamed by the manifest is the program too.
    EXPECT_EQ(manifest_classify("data", "tarnquil-next", "tarnquil-next").landing, kLandProgram);
    EXPECT_EQ(manifest_classify("data", "tarnquil-next", "").landing, kLandData);
}

TEST(ManifestRead, KindsFollowThePathAndRefusalsAreLoggedOnce) {
    TempDir logs;
    ScopedEnv log_env("LOCALAPPDATA", logs.path().c_str());
    app_log_close();
    std::string text = R"({"version": "2", "files": [)" + entry("tarnquil", R"(, "kind": "data")") + "," +
                       entry("bin/linux/libsherpa-onnx-c-api.so", R"(, "kind": "data")") + "," +
                       entry("next", R"(, "kind": "data")") + "," + entry("dir/next", R"(, "kind": "app")") + ",";
    for (int i = 0; i < 10000; ++i)
        text += entry(i % 2 ? "updates/2/tarnquil" : "tq_update.sh", R"(, "kind": "runtime")") + ",";
    text += entry("models/a/b.onnx", R"(, "kind": "model")") + "]}";
    ASSERT_LT(text.size(), 1024u * 1024);
    Read r = read(text);
    ASSERT_EQ(r.info.count, 5);
    EXPECT_EQ(r.info.refused, 10000);
    EXPECT_STREQ(r.items[0].kind, "app");
    EXPECT_STREQ(r.items[1].kind, "runtime");
    EXPECT_STREQ(r.items[2].kind, "app");  // named like the manifest's program
    EXPECT_STREQ(r.info.program_file, "next");
    EXPECT_STREQ(r.items[4].kind, "model");
    app_log_close();
    std::string log = read_file(logs.file("Tarnquil/tarnquil.log"));
    size_t lines = 0;
    for (char ch : log) lines += ch == '\n';
    EXPECT_EQ(lines, 1u) << log.substr(0, 2000);
    EXPECT_NE(log.find("[update] 清单里有 10000 个条目不可接受，已跳过；第一个：tq_update.sh（"), std::string::npos)
        << log;
}

// Installed, the package manager updates the program: its file and the runtime's are listed but not
// offered, while models and data are, and land in the user's data folder. A portable copy is
// offered everything, beside itself.
TEST(ManifestRead, InstalledOffersModelsButNotTheProgramOrItsRuntime) {
    TempDir portable, installed, data;
    write_file(installed.file(kPlatInstalledMarker), "");
    ScopedEnv data_home("XDG_DATA_HOME", data.path().c_str());
    std::string text = R"({"version": "2", "files": [)" + entry("tarnquil") + "," +
                       entry("bin/linux/libonnxruntime.so", R"(, "kind": "runtime")") + "," +
                       entry("models/a/b.onnx", R"(, "kind": "model")") + "," + entry("c.txt") + "," +
                       entry("next", R"(, "kind": "data")") + "," + entry("dir/next", R"(, "kind": "app")") + "]}";
    struct Case {
        const TempDir* dir;
        int program_offered;
        std::string root;
    } cases[] = {{&portable, 1, portable.path()}, {&installed, 0, data.path() + "/tarnquil"}};
    for (const Case& c : cases) {
        plat_set_program_dir(c.dir->path().c_str());
        update_init(nullptr);
        Read r = read(text);
        ASSERT_EQ(r.info.count, 6);
        EXPECT_EQ(r.items[0].applicable, c.program_offered) << r.items[0].path;
        EXPECT_EQ(r.items[1].applicable, c.program_offered) << r.items[1].path;
        EXPECT_EQ(r.items[2].applicable, 1);
        EXPECT_EQ(r.items[3].applicable, 1);
        EXPECT_EQ(r.items[4].applicable, c.program_offered);  // named like the manifest's program
        EXPECT_EQ(r.items[5].applicable, c.program_offered);
        char path[1200];
        resource_local_path(&r.items[2], path, sizeof path);
        EXPECT_EQ(std::string(path), c.root + "/models/a/b.onnx");
    }
    plat_set_program_dir(nullptr);
    update_init(nullptr);
}
