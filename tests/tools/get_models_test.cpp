// tools/get_models.sh against nginx serving a mirror laid out as the publishers' servers, filled
// with generated look-alikes of the public models (archives packed as the releases are).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/asr_fixture.h"
#include "support/test_support.h"
#include "update/update_servers.h"

namespace fs = std::filesystem;

namespace {
// One row of the script's --list output, three words parted by white space. The tests work with id
// and path; target is read to keep the extraction in step with the rows.
struct Line {
    std::string id, path, target;
};

// Asks the script itself what it downloads, so the mirror follows its list. The exit status is not
// looked at here: a failed run shows as a wrong number of rows, which SetUp asserts.
std::vector<Line> listed() {
    std::string out;
    run_command("bash '" TQ_SOURCE_DIR "/tools/get_models.sh' --list", &out);
    std::vector<Line> lines;
    std::istringstream in(out);
    Line l;
    while (in >> l.id >> l.path >> l.target) lines.push_back(l);
    return lines;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Where the look-alike of each listed file comes from.
std::string look_alike(const Line& l) {
    // These three are model folders, which SetUp packs into archives; the results further down are
    // single files to copy.
    if (l.id == "asr_zh") return TQ_ASR_MODELS "/public/zh-14M";
    if (l.id == "asr_en") return TQ_ASR_MODELS "/public/en-20M";
    if (l.id == "punct") return TQ_ASR_MODELS "/public/punct";
    // Both translation directions draw on the same small model. Names that differ between the
    // published files and the look-alike are mapped here; any other name is taken over unchanged.
    std::string name = base(l.path);
    if (name == "encoder_model_quantized.onnx") return TQ_MT_MODELS "/word/onnx/encoder.onnx";
    if (name == "decoder_model_merged_quantized.onnx") return TQ_MT_MODELS "/word/onnx/decoder.onnx";
    if (name == "target.spm") return TQ_MT_MODELS "/word/source.spm";
    return std::string(TQ_MT_MODELS "/word/") + name;
}

// unsized_server.py: the mirror's files with no length and no ranges, the body ending at the close.
class UnsizedServer {
public:
    // Passes the server the folder to serve and a file for its port, then polls that file for up
    // to 200 x 25 ms, 5 seconds. If the process does not start or no port appears, port_ stays 0
    // and ok() is false.
    explicit UnsizedServer(const std::string& root) {
        if (!process_.start({"python3", TQ_SOURCE_DIR "/tests/tools/unsized_server.py", root, dir_.file("port")}))
            return;
        for (int i = 0; i < 200 && read_file(dir_.file("port")).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!read_file(dir_.file("port")).empty()) port_ = std::stoi(read_file(dir_.file("port")));
    }
    bool ok() const { return port_ > 0; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // Declared before process_, so it is destroyed after it: the folder with the port file
    // outlives the process object.
    TempDir dir_;
    ServerProcess process_;
    int port_ = 0;
};

// Each test gets its own mirror, an empty program folder and a pins file that matches the mirror.
// A test alters the mirror or the pins first and then calls get(), which runs the real script
// against the server under test.
class GetModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        lines_ = listed();
        // Stops the test when the list is not what the fixture expects; later code takes lines_[0]
        // without a check and compares the request count with the number of rows.
        ASSERT_EQ(lines_.size(), 15u);
        std::string pins;
        for (const Line& l : lines_) {
            std::string file = mirror_.file(l.path);
            fs::create_directories(fs::path(file).parent_path());
            // The suffix is 8 characters long, so "x-2023-02-23.tar.bz2" gives the folder
            // "x-2023-02-23". The installed folders the tests look for lack the month and day, so
            // the archive's own folder name is not the final one.
            if (l.path.ends_with(".tar.bz2")) {
                // The release archives hold one folder named as the archive.
                std::string top = base(l.path).substr(0, base(l.path).size() - 8);
                // set -e makes a failed copy or tar fail the whole command; otherwise the status
                // would be that of the closing rm. The copy in a scratch folder gives the
                // look-alike the name the release has.
                ASSERT_EQ(run_command("set -e; t=$(mktemp -d); cp -r '" + look_alike(l) + "' \"$t/" + top +
                                      "\"; tar cjf '" + file + "' -C \"$t\" '" + top + "'; rm -rf \"$t\""),
                          0);
            } else if (base(l.path) == "config.json") {
                // Written here rather than copied from a look-alike, so every config.json in the
                // mirror has the same content.
                write_file(file, "{\"model_type\": \"marian\", \"decoder_start_token_id\": 65000}\n");
            } else {
                fs::copy_file(look_alike(l), file);
            }
            // The digest is taken from the file as it now lies in the mirror, after packing. A
            // SHA-256 in hex is 64 characters, so substr drops the newline that cut leaves. Each
            // pins row is path, digest and size in bytes.
            std::string sum;
            run_command("sha256sum '" + file + "' | cut -d' ' -f1", &sum);
            pins += l.path + " " + sum.substr(0, 64) + " " + std::to_string(fs::file_size(file)) + "\n";
        }
        write_file(pins_, pins);
    }

    // Runs the script into the program folder; standard output and error in *out.
    int get(const std::string& url, bool pinned, std::string* out) {
        // TQ_CHECK_MODELS hands the script the checker from the build tree. Without `pinned` no
        // --pins is passed and the script judges by its own published digests. Standard error is
        // merged because run_command captures standard output alone.
        std::string cmd =
            "TQ_CHECK_MODELS='" TQ_BINARY_DIR "/tq_check_models' bash '" TQ_SOURCE_DIR "/tools/get_models.sh' --dir '" +
            app_.path() + "' --base-url '" + url + "'" + (pinned ? " --pins '" + pins_ + "'" : "") + " 2>&1";
        return run_command(cmd, out);
    }
    // `file` is relative to the program folder; a missing path or a folder counts as not
    // installed.
    bool installed(const std::string& file) { return fs::is_regular_file(app_.file(file)); }
    // Leaves the digest and size of `path` unchecked in the pins file.
    void unpin(const std::string& path) {
        // Rewrites the whole file and replaces the matching row with "path - -". The space after
        // the path in the comparison keeps a path that is merely the beginning of another from
        // matching. The file is read in full before it is written again.
        std::istringstream in(read_file(pins_));
        std::string line, pins;
        while (std::getline(in, line)) pins += (line.rfind(path + " ", 0) == 0 ? path + " - -" : line) + "\n";
        write_file(pins_, pins);
    }
    // The reference points into lines_ and holds while the fixture lives. When nothing matches,
    // the test is marked failed and the first row stands in, so the caller still has a valid
    // reference.
    const Line& line_of(const std::string& id, const std::string& name) {
        for (const Line& l : lines_)
            if (l.id == id && base(l.path) == name) return l;
        ADD_FAILURE() << id << " " << name;
        return lines_[0];
    }

    TempDir mirror_, app_, work_;
    // Initialised from work_, so it must stay declared after it: members are built in declaration
    // order.
    std::string pins_ = work_.file("pins");
    std::vector<Line> lines_;
};
}  // namespace

// Takes the program folder through its whole life: a first run that downloads, a second that finds
// all in place, the installed models used by the engine, and a damaged file found by the checker.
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
    // is_empty throws for a path that does not exist, so this also requires the .download folder
    // itself to remain after the run.
    EXPECT_TRUE(fs::is_empty(app_.file("models/.download")));  // no part or unpacked archive left
    std::string requests = nginx.access_log();
    // The log has one line per request, so equal counts mean each listed file took a single
    // request, without retries or probes.
    EXPECT_EQ((size_t)std::count(requests.begin(), requests.end(), '\n'), lines_.size()) << requests;

    EXPECT_EQ(get(nginx.url(""), true, &out), 0) << out;
    EXPECT_NE(out.find("every model is already in"), std::string::npos) << out;
    // The unchanged log proves that the second run asked the server for nothing, whatever its
    // output says.
    EXPECT_EQ(nginx.access_log(), requests);

    // The recogniser and the punctuation model as installed run in the program's engine.
    ScopedEnv log("LOCALAPPDATA", work_.path().c_str());
    // These variables point the engine at the models the script installed, not at the look-alikes
    // they came from, and must be set before open. They are restored when the test ends.
    ScopedEnv mode("TQ_ASR_MODE", "zh");
    ScopedEnv zh("TQ_MODEL_ZH", app_.file("models/sherpa-onnx-streaming-zipformer-zh-14M-2023").c_str());
    ScopedEnv punct("TQ_PUNCT_DIR", app_.file("models/punct-ct-transformer-zh-en-int8").c_str());
    void* inst = nullptr;
    EngineError err = {};
    AsrOpenOptions options = {"zh", 1};
    ASSERT_EQ(kSherpaEngine.open(&inst, &options, &err), kOk) << err.message;
    // One second of a 440 Hz tone and one of silence, at the 16 kHz rate of the engine's input.
    // The expected text is what the look-alike models answer to it, not real recognition.
    EXPECT_EQ(finals(feed(inst, wav_signal(16000, {{1.0, 440, 0.5}, {1.0, 0, 0}}))),
              std::vector<std::string>{"好好好好。"});
    kSherpaEngine.close(&inst);

    // A damaged file is refused by the pre-flight with its reason.
    std::string model = app_.file("models/punct-ct-transformer-zh-en-int8/model.int8.onnx");
    // The inner read_file finishes before write_file truncates the same path, so the first 5000
    // bytes survive and the model is cut short. The checker then runs directly, without the
    // script, which could replace the file.
    write_file(model, read_file(model).substr(0, 5000));
    EXPECT_EQ(run_command("'" TQ_BINARY_DIR "/tq_check_models' '" + app_.path() + "'", &out), 1) << out;
    EXPECT_NE(out.find("refused  标点 中英 CT-Transformer  (models/punct-ct-transformer-zh-en-int8): "
                       "model.int8.onnx: 不是完整的 ONNX 模型"),
              std::string::npos)
        << out;
}

// Runs without the test's pins, so the look-alikes meet the digests of the real files. Exit status
// 1 goes with a partial result: some models are refused while others are still installed.
TEST_F(GetModelsTest, FilesThatDoNotMatchThePublishedDigestsAreDeleted) {
    NginxServer nginx(mirror_.path());
    ASSERT_TRUE(nginx.ok());
    std::string out;
    EXPECT_EQ(get(nginx.url(""), false, &out), 1) << out;
    // The look-alikes are not the published files: every pinned one is refused and nothing of
    // it stays; the unpinned files are installed and the pre-flight judges them.
    EXPECT_NE(out.find("sherpa-onnx-streaming-zipformer-zh-14M-2023-02-23.tar.bz2: "), std::string::npos) << out;
    // A file of the wrong size is reported by the expected byte count; the two checks after this
    // one cover files refused by digest.
    EXPECT_NE(out.find("bytes, expected 74004050; deleted"), std::string::npos) << out;
    EXPECT_NE(out.find("expected 9c559283e8498d3fe95913c79ca1cb454bb26281ac2b102b41306c7d752765d9; deleted"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("expected 023be4f841f4c47cd65fffcbaa81c0d99d7f7e0138f7ba0e03fa220a4e688aff; deleted"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("missing  中文识别 zh-14M"), std::string::npos) << out;
    // One model's refusal does not stop the rest: this translation model is reported ready in the
    // same run that ends with status 1.
    EXPECT_NE(out.find("ready    翻译 中→英"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(app_.file("models/sherpa-onnx-streaming-zipformer-zh-14M-2023")));
    EXPECT_TRUE(fs::is_empty(app_.file("models/.download")));
}

// Plants the first half of an archive where the script keeps unfinished downloads, and checks in
// the server's log that only the rest was requested.
TEST_F(GetModelsTest, AnInterruptedDownloadResumes) {
    const Line& zh = lines_[0];
    ASSERT_EQ(zh.id, "asr_zh");
    std::string whole = read_file(mirror_.file(zh.path));
    std::string part = app_.file("models/.download/" + zh.path);
    // Unfinished files lie flat in .download, with the slashes of their path turned into
    // underscores: "a/b.tar.bz2" becomes "a_b.tar.bz2.part". The replacement starts behind the
    // folder prefix, whose own slashes must stay.
    std::replace(part.begin() + app_.file("models/.download/").size(), part.end(), '/', '_');
    fs::create_directories(app_.file("models/.download"));
    // A true beginning of the archive is needed: the finished file must still match the pinned
    // digest.
    write_file(part + ".part", whole.substr(0, whole.size() / 2));
    NginxServer nginx(mirror_.path());
    ASSERT_TRUE(nginx.ok());
    std::string out;
    EXPECT_EQ(get(nginx.url(""), true, &out), 0) << out;
    // The rest starts at the offset equal to the bytes already there: of 1001 bytes 500 are
    // planted, and the header reads "bytes=500-". Status 206 in the log shows that the server sent
    // a part and not the whole file.
    std::string range = "bytes=" + std::to_string(whole.size() / 2) + "-";
    EXPECT_NE(nginx.access_log().find(zh.path + " 206 " + range), std::string::npos) << nginx.access_log();
    EXPECT_TRUE(installed("models/sherpa-onnx-streaming-zipformer-zh-14M-2023/tokens.txt"));
}

TEST_F(GetModelsTest, WithoutNetworkItSaysHowToInstallByHand) {
    std::string out;
    // Nothing is expected to listen on port 1 of the local machine, so connections fail at once.
    // Status 2 stands for unreachable servers, apart from the 1 that refused files give.
    EXPECT_EQ(get("http://127.0.0.1:1", true, &out), 2) << out;
    EXPECT_NE(out.find("the model servers cannot be reached"), std::string::npos) << out;
    // The help for a manual install names the publishers' public address, although the run was
    // given another base URL.
    EXPECT_NE(out.find("https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/"
                       "sherpa-onnx-streaming-zipformer-zh-14M-2023-02-23.tar.bz2"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Getting the real models"), std::string::npos) << out;
}

// Repacks the zh archive once per case with one thing wrong in it, and expects the script to name
// the reason, delete the download and leave no model folder. The last case is the counterpart: odd
// but harmless permissions are accepted and normalised.
TEST_F(GetModelsTest, HostileArchivesAreRefusedAndNothingOfThemLands) {
    const Line& zh = lines_[0];
    ASSERT_EQ(zh.id, "asr_zh");
    unpin(zh.path);  // as a mirror of other files would be: only the archive's contents are judged
    const std::string archive = mirror_.file(zh.path), top = base(zh.path).substr(0, base(zh.path).size() - 8);
    // Each case changes the look-alike's folder ("$t/top", files under "$t/top/") before it is
    // packed as the release is; the stream bomb is written whole by its command.
    const std::string pack = "tar cjf '" + archive + "' -C \"$t\" '" + top + "'";
    // The tar header announces one file of 3 GiB, and the body is a single compressed block of 16
    // MiB of zeros written again and again: 3 << 30 >> 24 is 192 blocks, and one more supplies the
    // zeros that end a tar. bzip2 reads streams set end to end as one, so a small archive unpacks
    // to over 3 GiB.
    const std::string stream_bomb =
        "python3 -c 'import bz2, sys, tarfile\n"
        "info = tarfile.TarInfo(sys.argv[2] + \"/encoder-epoch-99-avg-1.int8.onnx\")\n"
        "info.size = 3 << 30\n"
        "zeros = bz2.compress(bytes(1 << 24))\n"
        "with open(sys.argv[1], \"wb\") as f:\n"
        "    f.write(bz2.compress(info.tobuf(tarfile.GNU_FORMAT)))\n"
        "    for i in range((3 << 30 >> 24) + 1): f.write(zeros)' '" +
        archive + "' '" + top + "'";
    // `make` is shell text that runs with $t set to the scratch folder and has to leave the
    // finished archive in the mirror; `reason` is the part of the script's message that explains
    // the refusal.
    struct Case {
        const char* name;
        std::string make;
        const char* reason;  // null: installed
    } cases[] = {
        {"link out of the folder", "ln -sf /etc/passwd \"$t/top/tokens.txt\"; " + pack, "holds a link or special file"},
        {"hard link", "ln \"$t/top/tokens.txt\" \"$t/top/more.txt\"; " + pack, "holds a link or special file"},
        {"named pipe", "mkfifo \"$t/top/pipe\"; " + pack, "holds a link or special file"},
        {"setuid", "chmod 4755 \"$t/top/encoder-epoch-99-avg-1.int8.onnx\"; " + pack,
         "holds a file with a set-id or sticky bit"},
        {"setgid", "chmod 2755 \"$t/top/tokens.txt\"; " + pack, "holds a file with a set-id or sticky bit"},
        {"sparse bomb",
         "truncate -s 3G \"$t/top/decoder-epoch-99-avg-1.onnx\"; tar --sparse -cjf '" + archive + "' -C \"$t\" '" +
             top + "'",
         "unpacks to more than 296000000 bytes"},
        {"stream bomb", stream_bomb, "unpacks to more than 296000000 bytes"},
        {"last member missing", "rm \"$t/top/tokens.txt\"; " + pack, "has no tokens.txt"},
        {"mode 0777", "chmod -R 0777 \"$t/top\"; " + pack, nullptr},
    };
    NginxServer nginx(mirror_.path());
    ASSERT_TRUE(nginx.ok());
    std::string out;
    const std::string folder = app_.file("models/sherpa-onnx-streaming-zipformer-zh-14M-2023");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A model folder left by an earlier case would hide the result of this one, both for the
        // script, which skips models already there, and for the check that nothing was installed.
        fs::remove_all(folder);
        // The link named top gives the cases a short fixed path to the folder. tar is handed the
        // real folder name, so the link itself does not get into the archive.
        ASSERT_EQ(run_command("set -e; t=$(mktemp -d); cp -r '" + look_alike(zh) + "' \"$t/" + top + "\"; ln -s '" +
                              top + "' \"$t/top\"; " + c.make + "; rm -rf \"$t\""),
                  0);
        int rc = get(nginx.url(""), true, &out);
        if (c.reason) {
            EXPECT_EQ(rc, 1) << out;
            // The message names the .part file: the archive is judged and deleted while it is
            // still an unfinished download.
            EXPECT_NE(out.find(base(zh.path) + ".part: " + std::string(c.reason) + "; deleted"), std::string::npos)
                << out;
            EXPECT_FALSE(fs::exists(folder)) << out;
        } else {
            EXPECT_EQ(rc, 0) << out;
            for (const char* name : {"encoder-epoch-99-avg-1.int8.onnx", "tokens.txt"}) {
                struct stat st;
                ASSERT_EQ(stat((folder + "/" + name).c_str(), &st), 0);
                // The mask keeps the permission, set-id and sticky bits and drops the file type.
                // The archive holds 0777, so 0644 shows that the script sets modes itself.
                EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
            }
        }
        EXPECT_TRUE(fs::is_empty(app_.file("models/.download"))) << out;  // no part, nothing unpacked
        EXPECT_EQ(read_file("/etc/passwd").find("tarnquil"), std::string::npos);
    }
}

// Swaps three files for far larger ones and fetches them from two kinds of server: one that
// announces the length, so the script can refuse before the transfer, and one that does not, so it
// must stop while receiving.
TEST_F(GetModelsTest, DownloadsStopAtTheirLimit) {
    // With the default pins: the zh->en encoder is known only as about 53 MB, the en->zh decoder
    // by its digest and as about 60 MB, the zh-14M archive by its digest and size.
    const Line& encoder = line_of("mt_zh_en", "encoder_model_quantized.onnx");
    const Line& decoder = line_of("mt_en_zh", "decoder_model_merged_quantized.onnx");
    const Line& zh = lines_[0];
    fs::resize_file(mirror_.file(encoder.path), 1536ull << 20);  // sparse: zeros that cost no disk
    // 800 << 20 is 838,860,800 bytes against a limit of 76,000,000, and the archive below gets
    // 104,857,600 against 74,004,050. The sizes are changed before either server starts.
    fs::resize_file(mirror_.file(decoder.path), 800ull << 20);
    fs::resize_file(mirror_.file(zh.path), 100ull << 20);
    NginxServer nginx(mirror_.path());
    UnsizedServer unsized(mirror_.path());
    ASSERT_TRUE(nginx.ok() && unsized.ok());
    // `said` is a format string: its %s takes each file's limit in the loop below, so it must hold
    // exactly that one placeholder.
    struct Case {
        std::string url;
        const char* said;  // what the limit's line says of such a server
    } cases[] = {
        {nginx.url(""), "the server announces more than %s bytes; not fetched"},
        {unsized.url(), "more than %s bytes; deleted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string out;
        EXPECT_EQ(get(c.url, false, &out), 1) << out;
        // For the two files known by a rounded size the limit leaves room: 53 MB plus a quarter
        // plus 1,000,000 bytes is 67,250,000, and 60 MB gives 76,000,000 the same way. The
        // archive's exact size is known, so that size is its limit.
        for (auto [line, limit] :
             {std::pair<const Line*, const char*>{&encoder, "67250000"}, {&decoder, "76000000"}, {&zh, "74004050"}}) {
            char said[128];
            snprintf(said, sizeof said, c.said, limit);
            EXPECT_NE(out.find(line->path + ": " + said), std::string::npos) << said << "\n" << out;
        }
        EXPECT_FALSE(installed("models/opus-mt-zh-en/onnx/encoder.onnx")) << out;
        EXPECT_FALSE(installed("models/opus-mt-en-zh/onnx/decoder.onnx")) << out;
        EXPECT_TRUE(fs::is_empty(app_.file("models/.download"))) << out;
        // Clears what this run did install, so the second server is met with the same empty
        // program folder as the first.
        fs::remove_all(app_.file("models"));
    }
}

// Follows a bad file past the download checks to the pre-flight, then repairs the mirror and shows
// that a plain second run recovers.
TEST_F(GetModelsTest, FilesThePreFlightRefusesAreDeletedAndFetchedAgain) {
    // An unpinned file under its limit that is no model at all.
    const Line& encoder = line_of("mt_zh_en", "encoder_model_quantized.onnx");
    // With its digest pinned the file would be refused on download and never reach the pre-flight.
    unpin(encoder.path);
    std::string good = read_file(mirror_.file(encoder.path));
    // 2 << 20 is 2,097,152 zero bytes. The good content is saved above first, since this
    // overwrites the mirror's copy.
    write_file(mirror_.file(encoder.path), std::string(2 << 20, '\0'));
    NginxServer nginx(mirror_.path());
    ASSERT_TRUE(nginx.ok());
    std::string out;
    EXPECT_EQ(get(nginx.url(""), true, &out), 1) << out;
    EXPECT_NE(out.find("refused  翻译 中→英  (models/opus-mt-zh-en): models/opus-mt-zh-en/onnx/encoder.onnx"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("models/opus-mt-zh-en was refused: its files are deleted and the next run fetches them again"),
              std::string::npos)
        << out;
    // The sound config.json goes as well: a refusal clears the files of the whole model, not just
    // the one that failed.
    for (const char* file : {"models/opus-mt-zh-en/onnx/encoder.onnx", "models/opus-mt-zh-en/config.json"})
        EXPECT_FALSE(installed(file)) << file;
    EXPECT_TRUE(installed("models/opus-mt-en-zh/onnx/encoder.onnx"));  // the other model stays

    // The same nginx keeps serving the folder, so the repaired file is there for the next run. Its
    // row in the pins file is still unchecked, and the pre-flight alone decides that the model is
    // ready.
    write_file(mirror_.file(encoder.path), good);
    EXPECT_EQ(get(nginx.url(""), true, &out), 0) << out;
    EXPECT_NE(out.find("ready    翻译 中→英"), std::string::npos) << out;
}
