// Download jobs against real servers: every fault of the network or of the data ends in a clear
// status line, keeps what can be resumed, and never puts an unverified file in place.
#include "update/update_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/app_log.h"
#include "base/ui_text.h"
#include "platform/platform.h"
#include "update/catalog.h"
#include "update/update_servers.h"
#include "update/update_state.h"

namespace {
// Each test resets the shared update state, fills the catalogue directly with set_catalogue
// instead of reading a manifest, and runs download_job. The route in an item's URL tells the fault
// server how to answer, and ".part", ".part.chunk" and ".part.merge" files written beforehand play
// the remains of an earlier run. Afterwards the status line, the files on disk and the requests
// the server recorded are compared with what is expected. Shorter patterns are prefixes of longer
// ones, so correctly joined pieces equal the full pattern.
std::string status_text() { return update_state()->status_text; }

// -1 for a missing file keeps it apart from an empty one. The 404 row needs that: its chunk file
// is left behind with 0 bytes.
long long size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}
}  // namespace

// One item per row, each with a fresh root but the same server. The number in the route is what
// the server really holds, while size is what the catalogue claims, so "/ok/1000" with 999 is a
// size mismatch.
TEST(DownloadJob, FaultsOfNetworkAndData) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    const std::string good = sha_of(pattern_bytes(1000));
    const std::string upper = [&] {
        std::string u = good;
        for (char& c : u) c = (char)toupper(c);
        return u;
    }();
    // In the 416 row the catalogue claims 2000 bytes and 1500 are on disk, but the server has
    // 1000, so a request from 1500 lies past the end. The job asks again without a Range, gets
    // 1000 bytes instead of 2000 and drops them. In the 1200 row the request from 400 is answered,
    // the file ends at 1000, and it is dropped as well.
    struct Case {
        const char* name;
        std::string route;
        uint64_t size;
        std::string sha;
        const char* kind;
        size_t part, chunk;  // leftover bytes of an earlier attempt (pattern bytes)
        const char* status;  // the job's last status line
        bool installed;
        long long part_after;  // -1: no part file afterwards
        long long chunk_after;
        const char* range;  // Range of the last request
    } cases[] = {
        {"fresh", "/ok/1000", 1000, good, "model", 0, 0, "更新完成", true, -1, -1, "-"},
        {"digest in capitals", "/ok/1000", 1000, upper, "model", 0, 0, "更新完成", true, -1, -1, "-"},
        {"resume a part", "/ok/1000", 1000, good, "model", 400, 0, "更新完成", true, -1, -1, "bytes=400-"},
        {"merge a chunk left by a kill", "/ok/1000", 1000, good, "model", 300, 200, "更新完成", true, -1, -1,
         "bytes=500-"},
        {"a chunk alone becomes the part", "/ok/1000", 1000, good, "model", 0, 250, "更新完成", true, -1, -1,
         "bytes=250-"},
        {"200 instead of 206 starts over", "/norange/1000", 1000, good, "model", 400, 0, "更新完成", true, -1, -1,
         "bytes=400-"},
        {"a part as large as the file is fetched again", "/ok/1000", 1000, good, "model", 1000, 0, "更新完成", true, -1,
         -1, "-"},
        {"no size: no resume", "/ok/1000", 0, good, "model", 400, 0, "更新完成", true, -1, -1, "-"},
        {"model without digest: size alone", "/ok/1000", 1000, "", "model", 0, 0, "更新完成", true, -1, -1, "-"},
        {"truncated body keeps the bytes", "/truncated/1000", 1000, good, "model", 0, 0, "下载失败：x (HTTP 200)",
         false, -1, 500, "-"},
        {"416 starts over from 0 once", "/ok/1000", 2000, good, "model", 1500, 0, "大小不符，已丢弃：x", false, -1, -1,
         "-"},
        {"404", "/status/404", 1000, good, "model", 0, 0, "下载失败：x (HTTP 404)", false, -1, 0, "-"},
        {"wrong size", "/ok/1000", 999, good, "model", 0, 0, "大小不符，已丢弃：x", false, -1, -1, "-"},
        {"wrong size after a resume", "/ok/1000", 1200, good, "model", 400, 0, "大小不符，已丢弃：x", false, -1, -1,
         "bytes=400-"},
        {"wrong digest", "/ok/1000", 1000, std::string(64, 'a'), "model", 0, 0, "校验失败，已丢弃：x", false, -1, -1,
         "-"},
        {"runtime without digest", "/ok/1000", 1000, "", "runtime", 0, 0, "校验失败，已丢弃：x", false, -1, -1, "-"},
    };
    for (const Case& c : cases) {
        TempDir root;
        reset_update(root.path(), server.url(""));
        // The version names the staging folder, here updates/7.
        update_set_text(update_state()->manifest_version, 64, "7");
        // Runtime files are staged under the version's folder, while models go straight to their
        // place, so leftovers and results are looked for in different folders.
        bool program = strcmp(c.kind, "runtime") == 0;
        std::string target = root.path() + (program ? "/updates/7" : "") + "/models/m.bin";
        set_catalogue({make_item("models/m.bin", server.url(c.route), c.size, c.sha, c.kind)});
        // The folders must exist before the leftovers can be written into them.
        run_command("mkdir -p " + root.path() + (program ? "/updates/7" : "") + "/models");
        if (c.part) write_file(target + ".part", pattern_bytes(c.part));
        // The chunk holds the bytes that follow the part. With a part of 300 and a chunk of 200 it
        // is bytes 300 to 499, and the job must ask for "bytes=500-".
        if (c.chunk) write_file(target + ".part.chunk", pattern_bytes(c.part + c.chunk).substr(c.part));
        // A version marker from an older file; a successful install has to remove it, which the -1
        // below checks.
        if (c.installed) write_file(target + ".tqver", "old\n");

        EXPECT_EQ(download_job(kJobAll), c.installed) << c.name;
        EXPECT_EQ(status_text(), c.status) << c.name;
        EXPECT_EQ(update_state()->phase.load(), kPhaseFinished) << c.name;
        // A target that was not installed reads as an empty string.
        EXPECT_EQ(read_file(target), c.installed ? pattern_bytes(1000) : "") << c.name;
        EXPECT_EQ(size_of(target + ".part"), c.part_after) << c.name;
        EXPECT_EQ(size_of(target + ".part.chunk"), c.chunk_after) << c.name;
        EXPECT_EQ(size_of(target + ".tqver"), -1) << c.name;
        // The last request is the telling one: "-" means that no Range was sent, either because
        // nothing could be resumed or because the job started over.
        EXPECT_EQ(server.seen().back().range, c.range) << c.name;
        EXPECT_STREQ(update_state()->current_part, "") << c.name;
    }
}

// Answers in a row from one server, one job run after the other: a chunk is appended to the part
// only when it continues it, and after a 416 the file starts over from 0 once.
TEST(DownloadJob, OnlyBytesThatContinueThePartAreAppended) {
    // First row: run 1 keeps 1000 bytes. Run 2 asks from 1000 but gets a 200, which starts at byte
    // 0 and breaks off at 700, so those 700 replace the 1000. Run 3 asks from 700 and gets a 206
    // from 1700, which would leave a gap and is not appended. Run 4 asks from 700 again and
    // completes the file.
    struct Case {
        const char* name;
        std::string route;
        uint64_t size;
        size_t part;  // pattern bytes left by an earlier run
        // The 416 rows take one run, as the restart from 0 happens inside the same job. A second
        // 416 ends it instead of looping.
        int runs;
        std::vector<std::string> ranges;  // of every request, in order
        const char* status;               // after the last run
        bool installed;
    } cases[] = {
        {"200 cut at 1000, 200 cut at 700, 206 from 1700",
         "/seq/3000/cut1000,cut700,at1700,ok",
         3000,
         0,
         4,
         {"-", "bytes=1000-", "bytes=700-", "bytes=700-"},
         "更新完成",
         true},
        {"a 206 from byte 0 to a request from 1000",
         "/seq/3000/at0,ok",
         3000,
         1000,
         2,
         {"bytes=1000-", "bytes=1000-"},
         "更新完成",
         true},
        {"416, then the whole file", "/seq/2000/416,ok", 2000, 1500, 1, {"bytes=1500-", "-"}, "更新完成", true},
        {"416 twice", "/seq/2000/416", 2000, 1500, 1, {"bytes=1500-", "-"}, "下载失败：x (HTTP 416)", false},
    };
    for (const Case& c : cases) {
        // A new server for each row, so that the answers start at the first of the sequence and
        // seen() holds this row's requests alone.
        FaultServer server;
        ASSERT_TRUE(server.ok());
        TempDir root;
        reset_update(root.path(), server.url(""));
        // Size alone would accept 3000 wrongly joined bytes, which is why the content is compared
        // after each run below.
        set_catalogue({make_item("m.bin", server.url(c.route), c.size, "", "data")});  // no digest: the size alone
        if (c.part) write_file(root.file("m.bin.part"), pattern_bytes(c.part));
        for (int run = 0; run < c.runs; ++run) {
            download_job(kJobAll);
            // Whatever the run, the target is the right file or not there at all.
            long long at = size_of(root.file("m.bin"));
            if (at >= 0) {
                EXPECT_TRUE(read_file(root.file("m.bin")) == pattern_bytes(c.size)) << c.name << " run " << run;
            }
        }
        EXPECT_EQ(status_text(), c.status) << c.name;
        EXPECT_EQ(size_of(root.file("m.bin")) >= 0, c.installed) << c.name;
        // Comparing the whole list catches an extra or missing request as well as a wrong offset.
        std::vector<std::string> ranges;
        for (const FaultServer::Seen& seen : server.seen()) ranges.push_back(seen.range);
        EXPECT_EQ(ranges, c.ranges) << c.name;
    }
}

TEST(DownloadJob, ATruncatedDownloadResumesWhereItBrokeOff) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
    std::string sha = sha_of(pattern_bytes(1000));
    set_catalogue({make_item("m.bin", server.url("/truncated/1000"), 1000, sha, "data")});
    download_job(kJobAll);
    // Changing the address in place leaves the rest of the item alone. The 500 bytes kept from the
    // first run belong to the target's path, not to the URL, so they are still used.
    snprintf(update_state()->items[0].url, sizeof update_state()->items[0].url, "%s", server.url("/ok/1000").c_str());
    EXPECT_TRUE(download_job(kJobAll));
    EXPECT_EQ(server.seen().back().range, "bytes=500-");
    EXPECT_EQ(read_file(root.file("m.bin")), pattern_bytes(1000));
    // Counts the whole file, including the 500 bytes that came with the first run.
    EXPECT_EQ(update_state()->bytes_done.load(), 1000u);
    EXPECT_EQ(update_state()->progress.load(), 1.0f);
}

TEST(DownloadJob, ProgramFilesAreStagedExecutableAndMarked) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
    // The space and the slash both become underscores in the folder name; a slash left in would
    // open a further folder level.
    update_set_text(update_state()->manifest_version, 64, "1.2 beta/3");
    std::string sha = sha_of(pattern_bytes(1000));
    set_catalogue({make_item("tarnquil", server.url("/ok/1000"), 1000, sha, "app"),
                   make_item("bin/linux/libx.so", server.url("/ok/1000"), 1000, sha, "runtime")});
    write_file(root.file("tarnquil"), "old program");
    EXPECT_TRUE(download_job(kJobProgram));
    std::string staged = root.path() + "/updates/1.2_beta_3";
    EXPECT_EQ(read_file(root.file("tarnquil")), "old program");  // never over the running program
    EXPECT_EQ(read_file(staged + "/tarnquil"), pattern_bytes(1000));
    EXPECT_EQ(read_file(staged + "/bin/linux/libx.so"), pattern_bytes(1000));
    struct stat st;
    ASSERT_EQ(stat((staged + "/tarnquil").c_str(), &st), 0);
    // A downloaded file gets no execute permission by itself, and the staged program could not be
    // started without it.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // Mere existence counts, so an empty marker is accepted too.
    EXPECT_GE(size_of(staged + "/.ready"), 0);
    EXPECT_EQ(status_text(), "更新已下载，重启后生效");
    EXPECT_TRUE(update_staged());
}

TEST(DownloadJob, NothingIsWrittenThroughALinkOutOfTheProgramFolder) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root, outside;
    reset_update(root.path(), server.url(""));
    // One link stands for a folder on the way to the target, the other for the target itself. The
    // second points to a file that does not exist, so writing through it would create "victim"
    // outside the root.
    ASSERT_EQ(symlink(outside.path().c_str(), root.file("models").c_str()), 0);
    ASSERT_EQ(symlink((outside.path() + "/victim").c_str(), root.file("data.bin").c_str()), 0);
    std::string sha = sha_of(pattern_bytes(1000));
    set_catalogue({make_item("models/m.bin", server.url("/ok/1000"), 1000, sha),
                   make_item("data.bin", server.url("/ok/1000"), 1000, sha)});
    download_job(kJobAll);
    // Both items fail, but the closing line gives the reason of the first alone.
    EXPECT_EQ(status_text(), "已完成 0/2 项，2 项失败；路径不安全，已拒绝：x");
    std::string listing;
    // -A also lists dot files, so a hidden leftover would show.
    run_command("ls -A " + outside.path(), &listing);
    EXPECT_EQ(listing, "");
    // The path is refused before anything is requested, not after the download.
    EXPECT_TRUE(server.seen().empty());
}

TEST(DownloadJob, StopIsReadBeforeEachItem) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
    // Set after the reset and before the job, so it is already there when the first item is
    // reached. The job still ends in the finished phase.
    update_state()->stop = 1;
    set_catalogue({make_item("m.bin", server.url("/ok/1000"), 1000, "", "data")});
    download_job(kJobAll);
    EXPECT_EQ(update_state()->phase.load(), kPhaseFinished);
    EXPECT_TRUE(server.seen().empty());
}

TEST(AppendFile, AppendsAndDeletesTheSource) {
    TempDir dir;
    write_file(dir.file("a"), "head");
    write_file(dir.file("b"), "tail");
    EXPECT_TRUE(append_file(dir.file("a").c_str(), dir.file("b").c_str()));
    EXPECT_EQ(read_file(dir.file("a")), "headtail");
    EXPECT_EQ(size_of(dir.file("b")), -1);
    EXPECT_FALSE(append_file(dir.file("a").c_str(), dir.file("missing").c_str()));
    write_file(dir.file("c"), "x");
    // Here the destination cannot be opened, since its folder does not exist; the source must then
    // survive, as it may be the sole copy of those bytes.
    EXPECT_FALSE(append_file((dir.path() + "/no/such/folder").c_str(), dir.file("c").c_str()));
    EXPECT_EQ(read_file(dir.file("c")), "x");  // the source stays on failure
}

// A merge builds its copy beside the part and removes the chunk before renaming the copy over
// the part, so a kill leaves one of two states, and the next run resumes from 500 bytes in both.
TEST(DownloadJob, AMergeCutShortByAKillResumesWithoutRepeatingBytes) {
    // The chunk tells the two states apart. While it is there, the 350-byte copy is unfinished and
    // is discarded, and 300 + 200 are merged again. Once it is gone, the 500-byte copy is complete
    // and takes the place of the 300-byte part. Both lead to "bytes=500-".
    struct Case {
        const char* name;
        size_t merge_bytes;  // of the ".merge" copy
        bool chunk_left;
    } cases[] = {
        {"killed while copying: part and chunk still whole", 350, true},
        {"killed before the rename: the copy is finished, the chunk gone", 500, false},
    };
    for (const Case& c : cases) {
        FaultServer server;
        ASSERT_TRUE(server.ok());
        TempDir root;
        reset_update(root.path(), server.url(""));
        const std::string bytes = pattern_bytes(1000);
        set_catalogue({make_item("m.bin", server.url("/ok/1000"), 1000, sha_of(bytes), "data")});
        // The part is 300 bytes in both states, because the rename that would replace it has not
        // happened yet.
        write_file(root.file("m.bin.part"), bytes.substr(0, 300));
        if (c.chunk_left) write_file(root.file("m.bin.part.chunk"), bytes.substr(300, 200));
        write_file(root.file("m.bin.part.merge"), bytes.substr(0, c.merge_bytes));
        EXPECT_TRUE(download_job(kJobAll)) << c.name << ": " << status_text();
        // back() on an empty list is undefined, so the test has to stop here if no request was
        // made.
        ASSERT_FALSE(server.seen().empty()) << c.name;
        EXPECT_EQ(server.seen().back().range, "bytes=500-") << c.name;
        EXPECT_EQ(read_file(root.file("m.bin")), bytes) << c.name;
        EXPECT_EQ(size_of(root.file("m.bin.part.merge")), -1) << c.name;
    }
}

// The job's closing message is its last word: after a failed item it names that file and why,
// whatever came after it.
TEST(DownloadJob, TheClosingMessageNamesWhatFailed) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    const std::string good = sha_of(pattern_bytes(1000));
    // The number of failures is printed from two upwards: one failure gives "2/3" and its reason,
    // two give "1/3" and the count as well. The file named is the first that failed, even if a
    // later one failed differently.
    struct Case {
        const char* routes[3];
        const char* status;
        // The expected return value of the job, true as soon as one item was installed: 1 of 3 is
        // true, 0 of 3 is false.
        bool installed;
    } cases[] = {
        {{"/status/404", "/ok/1000", "/ok/1000"}, "已完成 2/3 项；下载失败：第一个 (HTTP 404)", true},
        {{"/ok/1000", "/ok/1000", "/status/404"}, "已完成 2/3 项；下载失败：第三个 (HTTP 404)", true},
        {{"/status/404", "/ok/1000", "/status/500"}, "已完成 1/3 项，2 项失败；下载失败：第一个 (HTTP 404)", true},
        {{"/status/404", "/status/404", "/status/404"}, "已完成 0/3 项，3 项失败；下载失败：第一个 (HTTP 404)", false},
        {{"/ok/1000", "/ok/1000", "/ok/1000"}, "更新完成", true},
    };
    const char* labels[3] = {"第一个", "第二个", "第三个"};
    for (const Case& c : cases) {
        TempDir root;
        reset_update(root.path(), server.url(""));
        std::vector<ResourceItem> items;
        for (int i = 0; i < 3; ++i) {
            items.push_back(make_item("m" + std::to_string(i), server.url(c.routes[i]), 1000, good, "data"));
            // The label is what the status line shows, so each item needs its own to tell which
            // failure is named.
            snprintf(items.back().label, sizeof items.back().label, "%s", labels[i]);
        }
        set_catalogue(items);
        EXPECT_EQ(download_job(kJobAll), c.installed) << c.status;
        EXPECT_EQ(status_text(), c.status);
        EXPECT_EQ(update_state()->phase.load(), kPhaseFinished) << c.status;
    }
}

// A downloaded model that fails the engines' pre-flight is deleted; the status line gives the
// check's reason in the interface's language, the log gives it in Chinese as it always has.
TEST(DownloadJob, AModelRefusedByItsCheckIsNamedInEitherLanguage) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root, logs;
    ScopedEnv log_env("LOCALAPPDATA", logs.path().c_str());
    // Closing the log makes the next message open it again, now under the redirected folder.
    app_log_close();
    reset_update(root.path(), server.url(""));
    const std::string folder = "models/punct-ct-transformer-zh-en-int8";
    // Size and digest are right for these bytes, so the file passes both and reaches the
    // pre-flight, which finds that the pattern is no ONNX model.
    ResourceItem item =
        make_item(folder + "/model.int8.onnx", server.url("/ok/1000"), 1000, sha_of(pattern_bytes(1000)));
    snprintf(item.label, sizeof item.label, "%s", "标点模型");
    set_catalogue({item});
    run_command("mkdir -p " + root.path() + "/" + folder);
    download_job(kJobAll);
    EXPECT_EQ(read_file(root.path() + "/" + folder + "/model.int8.onnx"), "");  // deleted
    char status[256];
    // Copies the text in the interface's current language, so the same finished job can be read
    // twice without running again.
    update_copy_status(status, sizeof status);
    EXPECT_STREQ(status, "模型未通过检查，已删除：标点模型：model.int8.onnx: 不是完整的 ONNX 模型");
    ui_set_lang(kUiLangEn);
    update_copy_status(status, sizeof status);
    // Put back before the comparison: the language is shared by the whole process, and other tests
    // expect Chinese.
    ui_set_lang(kUiLangZh);
    EXPECT_STREQ(status,
                 "A model failed its check and was deleted: 标点模型: model.int8.onnx: not a complete ONNX model");
    // Closed before reading, so that what was logged is in the file.
    app_log_close();
    EXPECT_NE(read_file(logs.file("Tarnquil/tarnquil.log"))
                  .find("[update] " + folder + " 未通过模型检查，已删除：model.int8.onnx: 不是完整的 ONNX 模型"),
              std::string::npos);
}

// `progress` moves with the bytes of the file in flight and counts the part kept from an earlier
// attempt: a single large file no longer sits at 0% until it is complete.
TEST(DownloadJob, ProgressFollowsTheBytes) {
    TempDir site;
    const std::string bytes = pattern_bytes(1 << 20);
    write_file(site.file("m.bin"), bytes);
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.ok());
    // 600 << 10 is 614400 of 1048576 bytes, so the second round should start near 0.586.
    for (size_t kept : {(size_t)0, (size_t)(600 << 10)}) {
        TempDir root;
        reset_update(root.path(), nginx.url(""));
        // The slow route stretches the transfer so that sampling every 5 ms can see values in
        // between.
        set_catalogue({make_item("m.bin", nginx.url("/slow/m.bin"), bytes.size(), sha_of(bytes), "data")});
        if (kept) write_file(root.file("m.bin.part"), bytes.substr(0, kept));
        UpdateState* u = update_state();
        std::atomic<int> done{0};
        std::thread job([&] {
            download_job(kJobAll);
            done = 1;
        });
        std::vector<float> seen;  // progress while the job runs, with the first of its bytes in
        while (!done) {
            float p = u->progress.load();
            // Samples count only in the downloading phase and once new bytes are in. Before that,
            // progress may not yet include the kept part, and the check on the first sample would
            // fail for no reason.
            if (u->phase.load() == kPhaseDownloading && download_bytes_now() > kept) seen.push_back(p);
            plat_sleep_ms(5);
        }
        // The join comes before the assertions: a failing ASSERT returns from the test, and
        // destroying a thread that is still joinable ends the process.
        job.join();
        const float start = (float)kept / bytes.size();
        ASSERT_FALSE(seen.empty()) << kept;
        EXPECT_GE(seen.front(), start - 0.01f) << "the kept part counts from the start: " << kept;
        // Equal neighbours are fine, a step back is not; a resumed file must not drop to 0 on its
        // way.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << kept;
        // With the kept part the window is about 0.636 to 0.95, so a jump from the start straight
        // to the end does not pass.
        bool between = std::any_of(seen.begin(), seen.end(), [&](float p) { return p > start + 0.05f && p < 0.95f; });
        EXPECT_TRUE(between) << "a share between the kept part and the end: " << kept;
        // 1.0 is held back until the downloading phase is over, and is checked after the job on
        // the next line.
        EXPECT_LT(seen.back(), 1.0f) << kept;
        EXPECT_EQ(u->progress.load(), 1.0f) << kept;
        EXPECT_TRUE(read_file(root.file("m.bin")) == bytes) << kept;
    }
}
