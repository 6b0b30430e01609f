// Where the log goes on Linux, and how it treats a shared folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "log_fixture.h"

// The first variable that is set and not empty decides: LOCALAPPDATA, XDG_STATE_HOME, HOME with
// .local/state added, then TMPDIR, and /tmp when none is left.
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
        // All four are set for each row, so nothing from the real environment can decide the
        // result.
        ScopedEnv a("LOCALAPPDATA", c.local), b("XDG_STATE_HOME", c.state), h("HOME", c.home), t("TMPDIR", c.tmpdir);
        char folder[900];
        ASSERT_TRUE(app_log_folder(folder, sizeof folder));
        EXPECT_EQ(folder, c.want);
    }
}

TEST_F(LogTest, FolderIsPrivateAndALinkedLogIsNotFollowed) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    // The first message creates the folder whose mode is checked next.
    EXPECT_EQ(app_log("first"), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.file("Tarnquil").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Someone sharing the folder plants a link where the log goes.
    app_log_close();
    // The log was closed just above so that the next message has to open it by name and meet the
    // link. A file still open would go on taking the lines and the link would never be tried.
    std::remove(dir.file("Tarnquil/tarnquil.log").c_str());
    write_file(dir.file("victim"), "kept\n");
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("Tarnquil/tarnquil.log").c_str()), 0);
    app_log("through the link?");
    EXPECT_EQ(read_file(dir.file("victim")), "kept\n");
}

TEST_F(LogTest, EmptyLocalAppDataFallsBackAndLinesCarryTheTimePrefix) {
    ScopedEnv a("LOCALAPPDATA", ""), b("XDG_STATE_HOME", dir.path().c_str());
    EXPECT_EQ(app_log("[cfg] hello %d", 7), 0);
    // regex_match must cover the whole text, so the file holds this one line and nothing before or
    // after it.
    std::string text = read_file(dir.file("Tarnquil/tarnquil.log"));
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[\d\d:\d\d:\d\d\] \[cfg\] hello 7\n)"))) << text;
}
