/*
 * Checks what app_log leaves in its file under the folder LOCALAPPDATA names. Each test points
 * that variable at its own temporary folder before the first message, since the first message
 * after app_log_close opens the log. The tests then read the file back to check the size limit at
 * a start, the cut of long messages, lines from several threads and the escaping of outside text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/app_log.h"
#include "log_fixture.h"
#include "platform/platform.h"
#include "support/test_support.h"

TEST_F(LogTest, LargeLogIsDiscardedOnlyAboveTwoMiB) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    std::string path = dir.file("Tarnquil/tarnquil.log");
    // The test writes the log file itself before the logger has run, so the folder has to exist
    // already.
    ASSERT_EQ(plat_mkdirs(dir.file("Tarnquil").c_str(), 1), kPlatOk);
    for (size_t size : {size_t{2097152}, size_t{2097153}}) {
        write_file(path, std::string(size, 'x'));
        // Closing makes the next app_log count as a new start, which is when the size is looked
        // at.
        app_log_close();
        app_log("next run");
        size_t after = read_file(path).size();
        if (size == 2097152)
            EXPECT_GT(after, size) << "exactly 2 MiB is kept and appended to";
        else
            EXPECT_LT(after, 100u) << "one byte more is deleted at the next start";
    }
}

// The 1021 characters include the time prefix of 11, which leaves 1010 for the message; the line
// end comes on top, so the file has 1022.
TEST_F(LogTest, LongMessageIsCutTo1021Characters) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    app_log("%s", std::string(3000, 'm').c_str());
    std::string text = read_log();
    ASSERT_EQ(text.size(), 1022u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), 1021u);
}

TEST_F(LogTest, LinesFromSeveralThreadsStayWhole) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    // Opens the log before the threads run and gives the line that the loop below skips: 1 + 4 *
    // 200 = 801.
    app_log("start");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                app_log("[pipe] thread %d line %03d %s", t, i, std::string(100, 'a' + t).c_str());
        });
    for (auto& th : threads) th.join();
    std::vector<std::string> lines = lines_of(read_log());
    ASSERT_EQ(lines.size(), 801u);
    // The back reference asks for 99 more of the same letter, so text mixed in from another thread
    // does not match.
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
    // No folder can be made below a plain file, so the log cannot be opened; both calls return 0
    // instead of failing.
    write_file(dir.file("blocker"), "");  // a file where the base folder should be
    ScopedEnv a("LOCALAPPDATA", dir.file("blocker").c_str());
    EXPECT_EQ(app_log("nothing"), 0);
    EXPECT_EQ(app_log("still nothing"), 0);
}

// Control characters, Unicode line separators and malformed UTF-8 are written as \x escapes byte
// by byte. Backslashes are left alone, so paths stay readable.
TEST_F(LogTest, TextFromOutsideCannotStartALineOfItsOwn) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    struct Case {
        const char* text;
        const char* logged;
    } cases[] = {
        {"models/a\n[12:00:00] [guide] forged", "models/a\\x0a[12:00:00] [guide] forged"},
        {"a\r\nb", "a\\x0d\\x0ab"},
        {"tab\tesc\x1b[2Jdel\x7f", "tab\\x09esc\\x1b[2Jdel\\x7f"},
        {"中文识别 zh-14M → 😀", "中文识别 zh-14M → 😀"},  // well-formed UTF-8 stays as it is
        {"nel\xc2\x85 csi\xc2\x9b ls\xe2\x80\xa8 ps\xe2\x80\xa9",
         "nel\\xc2\\x85 csi\\xc2\\x9b ls\\xe2\\x80\\xa8 ps\\xe2\\x80\\xa9"},
        {"bad\xff stray\x80 cut\xe4\xb8", "bad\\xff stray\\x80 cut\\xe4\\xb8"},
        {"overlong\xc0\xaf\xe0\x80\xaf surrogate\xed\xa0\x80 big\xf4\x90\x80\x80",
         "overlong\\xc0\\xaf\\xe0\\x80\\xaf surrogate\\xed\\xa0\\x80 big\\xf4\\x90\\x80\\x80"},
        {"C:\\Users\\a b", "C:\\Users\\a b"},
    };
    for (const Case& c : cases) app_log("[guide] %s", c.text);
    std::vector<std::string> lines = lines_of(read_log());
    // As many lines as cases means that no text broke into a second line.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(11), std::string("[guide] ") + cases[i].logged);
}

TEST_F(LogTest, ACutNeverSplitsAnEscapeOrACharacter) {
    ScopedEnv a("LOCALAPPDATA", dir.path().c_str());
    // 1010 bytes fit behind the prefix: the escape (4) and the character (3) at the end do not.
    app_log("%s\n", std::string(1008, 'm').c_str());
    // 1008 + 3 bytes is one more than the 1010 that fit, so the whole character is dropped; with
    // 1007 in the next call it fits exactly.
    app_log("%s中", std::string(1008, 'm').c_str());
    app_log("%s中", std::string(1007, 'm').c_str());
    std::vector<std::string> lines = lines_of(read_log());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(11), std::string(1008, 'm'));
    EXPECT_EQ(lines[1].substr(11), std::string(1008, 'm'));
    EXPECT_EQ(lines[2].substr(11), std::string(1007, 'm') + "中");
}
