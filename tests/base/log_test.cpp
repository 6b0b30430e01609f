#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/app_log.h"
#include "support/test_support.h"

namespace {
// Each test starts the log afresh, as a new run would.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { app_log_close(); }
    void TearDown() override { app_log_close(); }
    TempDir dir;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}
}  // namespace

TEST_F(LogTest, FolderFollowsTheEnvironmentInOrder) {
    struct Case {
        const char* local;
        const char* state;
        const char* home;
        const char* tmpdir;
        std::string want;
    } cases[] = {
        {"/L", "/S", "/H", "/T", "/L/Tarnquil"},
        {"", "/S", "/H", "/T", "/S/Tarnquil"},  // empty LOCALAPPDATA counts as unset
        {nullptr, nullptr, "/H", "/T", "/H/.local/state/Tarnquil"},
        {nullptr, "", "", "/T", "/T/Tarnquil"},
        {nullptr, nullptr, nullptr, nullptr, "/tmp/Tarnquil"},
    };
    for (const Case& c : cases) {
        ScopedEnv a("LOCALAPPDATA", c.local), b("XDG_STATE_HOME", c.state), h("HOME", c.home), t("TMPDIR", c.tmpdir);
        char folder[900];
        ASSERT_TRUE(app_log_folder(folder, sizeof folder));
        EXPECT_EQ(folder, c.want);
    }
}

TEST_F(LogTest, EmptyLocalAppDataFallsBackAndLinesCarryTheTimePrefix) {
    ScopedEnv a("LOCALAPPDATA", ""), b("XDG_STATE_HOME", dir.path().c_str());
    EXPECT_EQ(app_log("[cfg] hello %d", 7), 0);
    std::string text = read_file(dir.file("Tarnquil/tarnquil.log"));
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d\d:\d\d:\d\d\] \[cfg\] hello 7\n)"))) << text;
}

TEST_F(LogTest, LargeLogIsDiscardedOnlyAboveTwoMiB) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    std::string path = dir.file("Tarnquil/tarnquil.log");
    ASSERT_EQ(run_command("mkdir -p '" + dir.file("Tarnquil") + "'"), 0);
    for (size_t size : {size_t{2097152}, size_t{2097153}}) {
        write_file(path, std::string(size, 'x'));
        app_log_close();
        app_log("next run");
        size_t after = read_file(path).size();
        if (size == 2097152)
            EXPECT_GT(after, size) << "exactly 2 MiB is kept and appended to";
        else
            EXPECT_LT(after, 100u) << "one byte more is deleted at the next start";
    }
}

TEST_F(LogTest, LongMessageIsCutTo1021Characters) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    app_log("%s", std::string(3000, 'm').c_str());
    std::string text = read_file(dir.file("Tarnquil/tarnquil.log"));
    ASSERT_EQ(text.size(), 1022u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), 1021u);
}

TEST_F(LogTest, LinesFromSeveralThreadsStayWhole) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    app_log("start");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                app_log("[pipe] thread %d line %03d %s", t, i, std::string(100, 'a' + t).c_str());
        });
    for (auto& th : threads) th.join();
    std::vector<std::string> lines = lines_of(read_file(dir.file("Tarnquil/tarnquil.log")));
    ASSERT_EQ(lines.size(), 801u);
    std::regex whole(R"(\[\d\d:\d\d:\d\d\] \[pipe\] thread (\d) line \d{3} ([a-d])\2{99})");
    int last[4] = {-1, -1, -1, -1};
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, whole)) << lines[i];
        int t = std::stoi(m[1]);
        int n = std::stoi(lines[i].substr(lines[i].find("line ") + 5, 3));
        EXPECT_EQ(n, last[t] + 1) << "each thread's lines keep their order";
        last[t] = n;
    }
}

TEST_F(LogTest, UnwritableFolderTurnsLoggingOff) {
    write_file(dir.file("blocker"), "");  // a file where the base folder should be
    ScopedEnv a("LOCALAPPDATA", dir.file("blocker").c_str());
    EXPECT_EQ(app_log("nothing"), 0);
    EXPECT_EQ(app_log("still nothing"), 0);
}

TEST_F(LogTest, FolderIsPrivateAndALinkedLogIsNotFollowed) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    EXPECT_EQ(app_log("first"), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.file("Tarnquil").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Someone sharing the folder plants a link where the log goes.
    app_log_close();
    std::remove(dir.file("Tarnquil/tarnquil.log").c_str());
    write_file(dir.file("victim"), "kept\n");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("Tarnquil/tarnquil.log").c_str()), 0);
    app_log("through the link?");
    EXPECT_EQ(read_file(dir.file("victim")), "kept\n");
}
