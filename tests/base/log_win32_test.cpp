// Where the log goes on Windows, and how it treats a link planted in its place.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "log_fixture.h"
#include "platform/platform.h"

TEST_F(LogTest, FolderIsUnderLocalAppDataElseTemp) {
    struct Case {
        const char* local;
        const char* temp;
        std::string want;
    } cases[] = {
        {"C:\\L", "C:\\T", "C:\\L\\Tarnquil"},
        {"", "C:\\T", "C:\\T\\Tarnquil"},  // empty LOCALAPPDATA counts as unset
        {nullptr, "C:\\T", "C:\\T\\Tarnquil"},
    };
    for (const Case& c : cases) {
        ScopedEnv a("LOCALAPPDATA", c.local), t("TEMP", c.temp);
        char folder[900];
        ASSERT_TRUE(app_log_folder(folder, sizeof folder));
        EXPECT_EQ(folder, c.want);
    }
    ScopedEnv a("LOCALAPPDATA", nullptr), t("TEMP", nullptr);
    char folder[900];
    EXPECT_FALSE(app_log_folder(folder, sizeof folder));  // logging stays off
}

// Lines end in CR LF on Windows, as the file is written in text mode.
TEST_F(LogTest, LinesEndInCrLf) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    app_log("one");
    app_log("two");
    std::string text = read_file(dir.path() + "\\Tarnquil\\tarnquil.log");
    ASSERT_EQ(lines_of(text).size(), 2u);
    EXPECT_NE(text.find("] one\r\n"), std::string::npos) << text;
}

TEST_F(LogTest, ALinkedLogIsNotFollowed) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    ASSERT_EQ(plat_mkdirs((dir.path() + "\\Tarnquil").c_str(), 1), kPlatOk);
    write_file(dir.file("victim"), "kept\n");
    std::wstring link(MAX_PATH, L'\0'), target(MAX_PATH, L'\0');
    std::string link8 = dir.path() + "\\Tarnquil\\tarnquil.log", target8 = dir.file("victim");
    MultiByteToWideChar(CP_UTF8, 0, link8.c_str(), -1, link.data(), MAX_PATH);
    MultiByteToWideChar(CP_UTF8, 0, target8.c_str(), -1, target.data(), MAX_PATH);
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), 0x2 /* unprivileged create */))
        GTEST_SKIP() << "symbolic links need developer mode here (error " << GetLastError() << ")";
    app_log("through the link?");
    EXPECT_EQ(read_file(dir.file("victim")), "kept\n");
}
