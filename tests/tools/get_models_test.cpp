// tools/get_models.sh against nginx serving a mirror laid out as the publishers' servers, filled
// with generated look-alikes of the public models (archives packed as the releases are).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/asr_fixture.h"
#include "support/test_support.h"
#include "update/update_servers.h"

namespace fs = std::filesystem;

namespace {
// The three words of one row of the script's --list output; path is also the file's place below
// the mirror root.
struct Line {
    std::string id, path, target;
};

// Asks the script itself what it downloads, so the mirror follows its list. Reading stops at the
// first row that lacks a word, and a field with a space in it would shift all that follow. The
// exit status is not looked at: a failed run shows up as a wrong count in SetUp.
std::vector<Line> listed() {
    std::string out;
    run_command("bash '" TQ_SOURCE_DIR "/tools/get_models.sh' --list", &out);
    std::vector<Line> lines;
    std::istringstream in(out);
    Line l;
    while (in >> l.id >> l.path >> l.target) lines.push_back(l);
    return lines;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Where the look-alike of each listed file comes from.
std::string look_alike(const Line& l) {
    // These three ids give a folder, which fits only rows that SetUp packs into an archive with cp
    // -r; the plain copy there needs a single file, as the names further down give.
    if (l.id == "asr_zh") return TQ_ASR_MODELS "/public/zh-14M";
    if (l.id == "asr_en") return TQ_ASR_MODELS "/public/en-20M";
    if (l.id == "punct") return TQ_ASR_MODELS "/public/punct";
    std::string name = base(l.path);
    if (name == "encoder_model_quantized.onnx") return TQ_MT_MODELS "/word/onnx/encoder.onnx";
    if (name == "decoder_model_merged_quantized.onnx") return TQ_MT_MODELS "/word/onnx/decoder.onnx";
    // The look-alike's source.spm serves as the target vocabulary too.
    if (name == "target.spm") return TQ_MT_MODELS "/word/source.spm";
    // Other files keep their published name. One that the look-alike folder lacks makes
    // fs::copy_file in SetUp throw.
    return std::string(TQ_MT_MODELS "/word/") + name;
}

// Gives each test its own mirror, program folder and pins file. SetUp fills the mirror and notes
// the digest and size of what it generated; get() passes these pins to the script, or leaves it to
// its own digests when `pinned` is false.
class GetModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        lines_ = listed();
        // A fatal failure in SetUp keeps the test body from running, so a changed list stops here
        // and not in a later, less clear check.
        ASSERT_EQ(lines_.size(), 15u);
        std::string pins;
        for (const Line& l : lines_) {
            std::string file = mirror_.file(l.path);
            fs::create_directories(fs::path(file).parent_path());
            // The ending ".tar.bz2" has eight characters, the number cut off for the folder name:
            // "a-2023.tar.bz2" gives "a-2023".
            if (l.path.ends_with(".tar.bz2")) {
                // The release archives hold one folder named as the archive.
                std::string top = base(l.path).substr(0, base(l.path).size() - 8);
                // Since $t/top does not exist yet, cp -r makes it the copy itself and not a parent
                // of it. With set -e a failed step decides the status, which would otherwise be
                // that of the last rm. tar -C keeps the temporary path out of the archive.
                ASSERT_EQ(run_command("set -e; t=$(mktemp -d); cp -r '" + look_alike(l) + "' \"$t/" + top +
                                      "\"; tar cjf '" + file + "' -C \"$t\" '" + top + "'; rm -rf \"$t\""),
                          0);
            } else if (base(l.path) == "config.json") {
                write_file(file, "{\"model_type\": \"marian\", \"decoder_start_token_id\": 65000}\n");
            } else {
                fs::copy_file(look_alike(l), file);
            }
            std::string sum;
            run_command("sha256sum '" + file + "' | cut -d' ' -f1", &sum);
            // A pins row is path, digest and size. A SHA-256 has 64 hex digits, so substr drops
            // the newline after them.
            pins += l.path + " " + sum.substr(0, 64) + " " + std::to_string(fs::file_size(file)) + "\n";
        }
        write_file(pins_, pins);
    }

    // Runs the script into the program folder; standard output and error in *out.
    int get(const std::string& url, bool pinned, std::string* out) {
        // TQ_CHECK_MODELS hands the script the check program of this build. The paths stand in
        // single quotes, so a folder name with a quote in it would break the command.
        std::string cmd =
            "TQ_CHECK_MODELS='" TQ_BINARY_DIR "/tq_check_models' bash '" TQ_SOURCE_DIR "/tools/get_models.sh' --dir '" +
            app_.path() + "' --base-url '" + url + "'" + (pinned ? " --pins '" + pins_ + "'" : "") + " 2>&1";
        return run_command(cmd, out);
    }
    bool installed(const std::string& file) { return fs::is_regular_file(app_.file(file)); }

    TempDir mirror_, app_, work_;
    // Needs work_ to be declared above it: members are initialised in the order of declaration.
    std::string pins_ = work_.file("pins");
    std::vector<Line> lines_;
};
}  // namespace

TEST_F(GetModelsTest, FillsTheProgramFolderOnceThenSkips) {
    NginxServer nginx(mirror_.path());
    ASSERT_TRUE(nginx.ok());
    std::string out;
    EXPECT_EQ(get(nginx.url(""), true, &out), 0) << out;
    EXPECT_NE(out.find("about 497 MB to download"), std::string::npos) << out;
    for (const char* label :
         {"中文识别 zh-14M", "英文识别 en-20M", "翻译 中→英", "翻译 英→中", "标点 中英 CT-Transformer"})
        EXPECT_NE(out.find(std::string("ready    ") + label), std::string::npos) << label << "\n" << out;
    for (const char* file : {"models/sherpa-onnx-streaming-zipformer-zh-14M-2023/encoder-epoch-99-avg-1.int8.onnx",
                             "models/sherpa-onnx-streaming-zipformer-en-20M-2023/tokens.txt",
                             "models/punct-ct-transformer-zh-en-int8/model.int8.onnx",
                             "models/opus-mt-en-zh/onnx/decoder.onnx", "models/opus-mt-zh-en/target.spm"})
        EXPECT_TRUE(installed(file)) << file;
    EXPECT_TRUE(fs::is_empty(app_.file("models/.download")));  // no part or unpacked archive left
    std::string requests = nginx.access_log();
    // One log line per listed file: a file fetched twice or a retry would raise the count.
    EXPECT_EQ((size_t)std::count(requests.begin(), requests.end(), '\n'), lines_.size()) << requests;

    EXPECT_EQ(get(nginx.url(""), true, &out), 0) << out;
    EXPECT_NE(out.find("every model is already in"), std::string::npos) << out;
    // The whole log is compared, so a single request by the second run would show.
    EXPECT_EQ(nginx.access_log(), requests);

    // The recogniser and the punctuation model as installed run in the program's engine.
    ScopedEnv log("LOCALAPPDATA", work_.path().c_str());
    // From here the engine is pointed at the folders the script has just filled, so the check
    // covers the unpacked files and not the look-alikes they came from.
    ScopedEnv mode("TQ_ASR_MODE", "zh");
    ScopedEnv zh("TQ_MODEL_ZH", app_.file("models/sherpa-onnx-streaming-zipformer-zh-14M-2023").c_str());
    ScopedEnv punct("TQ_PUNCT_DIR", app_.file("models/punct-ct-transformer-zh-en-int8").c_str());
    void* inst = nullptr;
    EngineError err = {};
    AsrOpenOptions options = {"zh", 1};
    ASSERT_EQ(kSherpaEngine.open(&inst, &options, &err), kOk) << err.message;
    // One second of tone and one of silence must give exactly one final text.
    EXPECT_EQ(finals(feed(inst, wav_signal(16000, {{1.0, 440, 0.5}, {1.0, 0, 0}}))),
              std::vector<std::string>{"好好好好。"});
    kSherpaEngine.close(&inst);

    // A damaged file is refused by the pre-flight with its reason.
    std::string model = app_.file("models/punct-ct-transformer-zh-en-int8/model.int8.onnx");
    // The file stays in place with only its first 5000 bytes, so the check has to judge its
    // content; a test for presence would still pass.
    write_file(model, read_file(model).substr(0, 5000));
    EXPECT_EQ(run_command("'" TQ_BINARY_DIR "/tq_check_models' '" + app_.path() + "'", &out), 1) << out;
    EXPECT_NE(out.find("refused  标点 中英 CT-Transformer  (models/punct-ct-transformer-zh-en-int8): "
                       "model.int8.onnx: 不是完整的 ONNX 模型"),
              std::string::npos)
        << out;
}

TEST_F(GetModelsTest, FilesThatDoNotMatchThePublishedDigestsAreDeleted) {
    NginxServer nginx(mirror_.path());
    ASSERT_TRUE(nginx.ok());
    std::string out;
    // Without --pins the script goes by the published digests, which generated files cannot meet.
    EXPECT_EQ(get(nginx.url(""), false, &out), 1) << out;
    // The look-alikes are not the published files: every pinned one is refused and nothing of
    // it stays; the unpinned files are installed and the pre-flight judges them.
    EXPECT_NE(out.find("sherpa-onnx-streaming-zipformer-zh-14M-2023-02-23.tar.bz2: "), std::string::npos) << out;
    // The archive is refused with the expected size in the message, the two files below with the
    // expected digest.
    EXPECT_NE(out.find("bytes, expected 74004050; deleted"), std::string::npos) << out;
    EXPECT_NE(out.find("expected 9c559283e8498d3fe95913c79ca1cb454bb26281ac2b102b41306c7d752765d9; deleted"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("expected 023be4f841f4c47cd65fffcbaa81c0d99d7f7e0138f7ba0e03fa220a4e688aff; deleted"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("missing  中文识别 zh-14M"), std::string::npos) << out;
    EXPECT_NE(out.find("ready    翻译 中→英"), std::string::npos) << out;
    // Not even an empty model folder may remain, as it could pass for an installed model.
    EXPECT_FALSE(fs::exists(app_.file("models/sherpa-onnx-streaming-zipformer-zh-14M-2023")));
    EXPECT_TRUE(fs::is_empty(app_.file("models/.download")));
}

TEST_F(GetModelsTest, AnInterruptedDownloadResumes) {
    // The test needs an archive row to cut in half; the id check catches a list whose order has
    // changed.
    const Line& zh = lines_[0];
    ASSERT_EQ(zh.id, "asr_zh");
    std::string whole = read_file(mirror_.file(zh.path));
    std::string part = app_.file("models/.download/" + zh.path);
    // Only the part after the download folder is rewritten: the listed path "a/b.tar.bz2" becomes
    // "a_b.tar.bz2", lying flat in models/.download. The script resumes only if this is the name
    // it would have chosen itself.
    std::replace(part.begin() + app_.file("models/.download/").size(), part.end(), '/', '_');
    fs::create_directories(app_.file("models/.download"));
    // The first half is genuine, so the joined file can still match its pin. For 1001 bytes, 500
    // are written and the request must start at byte 500.
    write_file(part + ".part", whole.substr(0, whole.size() / 2));
    NginxServer nginx(mirror_.path());
    ASSERT_TRUE(nginx.ok());
    std::string out;
    EXPECT_EQ(get(nginx.url(""), true, &out), 0) << out;
    std::string range = "bytes=" + std::to_string(whole.size() / 2) + "-";
    // Status 206 with an open-ended range shows that the server sent only the rest; a restart from
    // zero would be logged without it.
    EXPECT_NE(nginx.access_log().find(zh.path + " 206 " + range), std::string::npos) << nginx.access_log();
    EXPECT_TRUE(installed("models/sherpa-onnx-streaming-zipformer-zh-14M-2023/tokens.txt"));
}

TEST_F(GetModelsTest, WithoutNetworkItSaysHowToInstallByHand) {
    std::string out;
    // Nothing is expected to listen on port 1, so the connection fails without a server to set up.
    // Status 2 sets this apart from the 1 given for refused files.
    EXPECT_EQ(get("http://127.0.0.1:1", true, &out), 2) << out;
    EXPECT_NE(out.find("the model servers cannot be reached"), std::string::npos) << out;
    // The publisher's own address has to be printed, not the base URL this run was given.
    EXPECT_NE(out.find("https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/"
                       "sherpa-onnx-streaming-zipformer-zh-14M-2023-02-23.tar.bz2"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Getting the real models"), std::string::npos) << out;
}
