// Download jobs against real servers: every fault of the network or of the data ends in a clear
// status line, keeps what can be resumed, and never puts an unverified file in place.
#include "update/update_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "update/catalog.h"
#include "update/update_servers.h"
#include "update/update_state.h"

namespace {
std::string status_text() { return update_state()->status_text; }

long long size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

std::string sha_of(const std::string& bytes) {
    TempDir dir;
    write_file(dir.file("f"), bytes);
    return openssl_sha256(dir.file("f"));
}
}  // namespace

TEST(DownloadJob, FaultsOfNetworkAndData) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    const std::string good = sha_of(pattern_bytes(1000));
    const std::string upper = [&] {
        std::string u = good;
        for (char& c : u) c = (char)toupper(c);
        return u;
    }();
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
        {"416", "/ok/1000", 2000, good, "model", 1500, 0, "下载失败：x (HTTP 416)", false, 1500, 0, "bytes=1500-"},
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
        update_set_text(update_state()->manifest_version, 64, "7");
        bool program = strcmp(c.kind, "runtime") == 0;
        std::string target = root.path() + (program ? "/updates/7" : "") + "/models/m.bin";
        set_catalogue({make_item("models/m.bin", server.url(c.route), c.size, c.sha, c.kind)});
        run_command("mkdir -p " + root.path() + (program ? "/updates/7" : "") + "/models");
        if (c.part) write_file(target + ".part", pattern_bytes(c.part));
        if (c.chunk) write_file(target + ".part.chunk", pattern_bytes(c.part + c.chunk).substr(c.part));
        if (c.installed) write_file(target + ".tqver", "old\n");

        EXPECT_EQ(download_job(kJobAll), c.installed) << c.name;
        EXPECT_EQ(status_text(), c.status) << c.name;
        EXPECT_EQ(update_state()->phase.load(), kPhaseFinished) << c.name;
        EXPECT_EQ(read_file(target), c.installed ? pattern_bytes(1000) : "") << c.name;
        EXPECT_EQ(size_of(target + ".part"), c.part_after) << c.name;
        EXPECT_EQ(size_of(target + ".part.chunk"), c.chunk_after) << c.name;
        EXPECT_EQ(size_of(target + ".tqver"), -1) << c.name;
        EXPECT_EQ(server.seen().back().range, c.range) << c.name;
        EXPECT_STREQ(update_state()->current_part, "") << c.name;
    }
}

TEST(DownloadJob, ATruncatedDownloadResumesWhereItBrokeOff) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
    std::string sha = sha_of(pattern_bytes(1000));
    set_catalogue({make_item("m.bin", server.url("/truncated/1000"), 1000, sha, "data")});
    EXPECT_FALSE(download_job(kJobAll));
    snprintf(update_state()->items[0].url, sizeof update_state()->items[0].url, "%s", server.url("/ok/1000").c_str());
    EXPECT_TRUE(download_job(kJobAll));
    EXPECT_EQ(server.seen().back().range, "bytes=500-");
    EXPECT_EQ(read_file(root.file("m.bin")), pattern_bytes(1000));
    EXPECT_EQ(update_state()->bytes_done.load(), 1000u);
    EXPECT_EQ(update_state()->progress.load(), 1.0f);
}

TEST(DownloadJob, ProgramFilesAreStagedExecutableAndMarked) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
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
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_GE(size_of(staged + "/.ready"), 0);
    EXPECT_EQ(status_text(), "更新已下载，重启后生效");
    EXPECT_TRUE(update_staged());
}

TEST(DownloadJob, NothingIsWrittenThroughALinkOutOfTheProgramFolder) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root, outside;
    reset_update(root.path(), server.url(""));
    ASSERT_EQ(symlink(outside.path().c_str(), root.file("models").c_str()), 0);
    ASSERT_EQ(symlink((outside.path() + "/victim").c_str(), root.file("data.bin").c_str()), 0);
    std::string sha = sha_of(pattern_bytes(1000));
    set_catalogue({make_item("models/m.bin", server.url("/ok/1000"), 1000, sha),
                   make_item("data.bin", server.url("/ok/1000"), 1000, sha)});
    EXPECT_FALSE(download_job(kJobAll));
    EXPECT_EQ(status_text(), "路径不安全，已拒绝：x");
    std::string listing;
    run_command("ls -A " + outside.path(), &listing);
    EXPECT_EQ(listing, "");
    EXPECT_TRUE(server.seen().empty());
}

TEST(DownloadJob, StopIsReadBeforeEachItem) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
    update_state()->stop = 1;
    set_catalogue({make_item("m.bin", server.url("/ok/1000"), 1000, "", "data")});
    EXPECT_FALSE(download_job(kJobAll));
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
    EXPECT_FALSE(append_file((dir.path() + "/no/such/folder").c_str(), dir.file("c").c_str()));
    EXPECT_EQ(read_file(dir.file("c")), "x");  // the source stays on failure
}

// A merge builds its copy beside the part and removes the chunk before renaming the copy over
// the part, so a kill leaves one of two states, and the next run resumes from 500 bytes in both.
TEST(DownloadJob, AMergeCutShortByAKillResumesWithoutRepeatingBytes) {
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
        write_file(root.file("m.bin.part"), bytes.substr(0, 300));
        if (c.chunk_left) write_file(root.file("m.bin.part.chunk"), bytes.substr(300, 200));
        write_file(root.file("m.bin.part.merge"), bytes.substr(0, c.merge_bytes));
        EXPECT_TRUE(download_job(kJobAll)) << c.name << ": " << status_text();
        ASSERT_FALSE(server.seen().empty()) << c.name;
        EXPECT_EQ(server.seen().back().range, "bytes=500-") << c.name;
        EXPECT_EQ(read_file(root.file("m.bin")), bytes) << c.name;
        EXPECT_EQ(size_of(root.file("m.bin.part.merge")), -1) << c.name;
    }
}
