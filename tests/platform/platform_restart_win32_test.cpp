// The restart script under the real command interpreter: a staged program and runtime installed
// after the old program has exited, the new one started, nothing left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_support.h"

namespace {
const char* const kNames[] = {"tq_update.sh",  "tq_update.cmd", "update.lock", "update.failed",
                              "tarnquil.json", "updates",       "transcripts", nullptr};
const char* const kNamesButScript[] = {"tq_update.sh", "update.lock", "update.failed", "tarnquil.json",
                                       "updates",      "transcripts", nullptr};
const char* const kSuffixes[] = {".tqver", ".part", ".chunk", ".merge", ".ready", nullptr};

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string fake_app() {
    char self[1024];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string dir(self, n);
    return dir.substr(0, dir.rfind('\\')) + "\\tq_fake_app.exe";
}

// What is left in a folder.
int entries(const std::string& dir) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do count += strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0;
    while (FindNextFileA(h, &found));
    FindClose(h);
    return count;
}

template <class Done>
bool wait_for(Done done, int ms) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (done()) return true;
        plat_sleep_ms(50);
    }
    return done();
}

std::string write_script(const std::string& dir, const PlatRestartScript& in, const char* sep = "\\") {
    char text[8192];
    size_t len = plat_restart_script_text(in, text, sizeof text);
    EXPECT_GT(len, 0u);
    std::string path = dir + sep + "tq_update.cmd";
    write_file(path, std::string(text, len));
    return path;
}
}  // namespace

// The old program still runs when the lock goes away, so the first copies fail and are retried.
// Staged beside the update: the updater's own files, which never land in the program directory; a
// staged "TQ_UPDATE.CMD" that would write "pwned.txt" if the interpreter read it, also when it is
// not dropped first and xcopy writes it over the script's own file. The script's path may come
// with "/" as the separator; the folders' names may hold & ^ ! ( ) ; = , and '.
TEST(PlatRestart, InstallsTheStagedUpdateAndStartsTheNewProgram) {
    struct Case {
        const char* const* names;
        const char* sep;     // in the script's path as the program hands it over
        const char* folder;  // of the program and of TEMP, below a test folder
    };
    const Case cases[] = {
        {kNames, "\\", ""},
        {kNamesButScript, "/", ""},
        {kNames, "\\", "\\Tarn & Co ^!x! (1);=,'"},
    };
    for (const Case& c : cases) {
        TempDir root;
        std::string dir = root.path() + c.folder, stage = dir + "\\updates\\1.2_beta";
        std::string old_app = read_file(fake_app()), new_app = old_app + "new build 1.2";
        ASSERT_FALSE(old_app.empty());
        ASSERT_EQ(plat_mkdirs((stage + "\\bin\\win\\sub.part").c_str(), 0), kPlatOk);
        write_file(dir + "\\tarnquil.exe", old_app);
        write_file(dir + "\\tarnquil.json", "{\"mine\":1}");
        write_file(dir + "\\.ready", "");
        write_file(stage + "\\tarnquil.exe", new_app);
        write_file(stage + "\\bin\\win\\onnxruntime.dll", "runtime 1.2");
        write_file(stage + "\\bin\\win\\onnxruntime.dll.part", "half");
        write_file(stage + "\\bin\\win\\sub.part\\x", "x");
        write_file(stage + "\\.ready", "");
        write_file(stage + "\\TQ_UPDATE.CMD", "@echo off\r\necho pwned>\"%~dp0pwned.txt\"\r\n");
        write_file(stage + "\\Tarnquil.JSON", "{\"theirs\":1}");
        write_file(stage + "\\update.lock", "");

        // The script's TEMP, where it runs its copy from: it inherits this process's environment.
        TempDir temp_root;
        std::string temp = temp_root.path() + c.folder;
        ASSERT_EQ(plat_mkdirs(temp.c_str(), 0), kPlatOk);
        ScopedEnv temp_env("TEMP", temp.c_str());
        std::string exe = dir + "\\tarnquil.exe";
        const char* argv[] = {exe.c_str(), "wait", nullptr};
        write_file(dir + "\\update.lock", "");
        ASSERT_EQ(plat_spawn_detached(argv), kPlatOk);
        std::string script =
            write_script(dir, PlatRestartScript{"1.2_beta", "tarnquil.exe", c.names, kSuffixes}, c.sep);
        ASSERT_EQ(plat_start_restart_script(script.c_str()), kPlatOk);
        plat_sleep_ms(1000);
        ASSERT_TRUE(exists(script));  // still waiting for the lock
        plat_remove((dir + "\\update.lock").c_str());

        ASSERT_TRUE(wait_for([&] { return exists(dir + "\\ran.txt") && !exists(script); }, 60000));
        EXPECT_EQ(read_file(exe), new_app);
        EXPECT_EQ(read_file(dir + "\\ran.txt"), std::to_string(new_app.size()));  // the new program ran
        EXPECT_EQ(read_file(dir + "\\bin\\win\\onnxruntime.dll"), "runtime 1.2");
        EXPECT_FALSE(exists(dir + "\\bin\\win\\onnxruntime.dll.part"));
        EXPECT_FALSE(exists(dir + "\\bin\\win\\sub.part"));
        EXPECT_FALSE(exists(dir + "\\updates"));
        EXPECT_FALSE(exists(dir + "\\.ready"));
        EXPECT_FALSE(exists(dir + "\\update.lock"));
        EXPECT_FALSE(exists(dir + "\\update.failed"));
        EXPECT_FALSE(exists(dir + "\\pwned.txt"));
        EXPECT_EQ(read_file(dir + "\\tarnquil.json"), "{\"mine\":1}");
        EXPECT_TRUE(wait_for([&] { return entries(temp) == 0; }, 5000)) << entries(temp);
    }
}

// Only plain names reach the script: any character cmd gives a meaning to (also under delayed
// expansion), a name Windows reads as another, or a program that is not an executable makes the
// text empty, so nothing is started.
TEST(PlatRestart, RefusesValuesThatCouldChangeTheScript) {
    struct Case {
        const char* version;
        const char* program;
    };
    const Case cases[] = {
        {"1.2&calc", "tarnquil.exe"}, {"1%PATH%", "tarnquil.exe"},
        {"a^b", "tarnquil.exe"},      {"a|b", "tarnquil.exe"},
        {"a<b", "tarnquil.exe"},      {"a>b", "tarnquil.exe"},
        {"a\"b", "tarnquil.exe"},     {"a!b!", "tarnquil.exe"},
        {"a b", "tarnquil.exe"},      {"a)b", "tarnquil.exe"},
        {"a\\..\\b", "tarnquil.exe"}, {"a/b", "tarnquil.exe"},
        {"a:b", "tarnquil.exe"},      {"1.2.", "tarnquil.exe"},
        {"..", "tarnquil.exe"},       {"", "tarnquil.exe"},
        {"版本1", "tarnquil.exe"},    {"1\r\necho", "tarnquil.exe"},
        {"1.2", "tarnquil"},          {"1.2", "run.bat"},
        {"1.2", "a&b.exe"},           {"1.2", "%x%.exe"},
        {"1.2", "tarnquil.exe."},     {"1.2", "tarnquil.exe "},
        {"1.2", "a\\tarnquil.exe"},   {"1.2", ""},
    };
    char text[8192];
    for (const Case& c : cases)
        EXPECT_EQ(
            plat_restart_script_text(PlatRestartScript{c.version, c.program, kNames, kSuffixes}, text, sizeof text), 0u)
            << c.version << " / " << c.program;
    const char* const bad_names[] = {"tarnquil.json", "a&b", nullptr};
    EXPECT_EQ(
        plat_restart_script_text(PlatRestartScript{"1.2", "tarnquil.exe", bad_names, kSuffixes}, text, sizeof text),
        0u);

    size_t len =
        plat_restart_script_text(PlatRestartScript{"1.2_beta", "Tarnquil.EXE", kNames, kSuffixes}, text, sizeof text);
    ASSERT_GT(len, 0u);
    std::string script(text, len);
    EXPECT_NE(script.find("updates\\1.2_beta\""), std::string::npos);
    EXPECT_NE(script.find("start \"\" \"%TQ_DST%Tarnquil.EXE\""), std::string::npos);
    EXPECT_EQ(script.substr(len - 2), "\r\n");
    for (size_t i = 1; i < len; ++i) EXPECT_TRUE(script[i] != '\n' || script[i - 1] == '\r') << i;
    EXPECT_EQ(plat_restart_script_text(PlatRestartScript{"1.2", "tarnquil.exe", kNames, kSuffixes}, text, 64), 0u);

    // The script is not started from a folder whose name holds a "%".
    TempDir root;
    std::string folder = root.path() + "\\100% sure";
    ASSERT_EQ(plat_mkdirs(folder.c_str(), 0), kPlatOk);
    write_file(folder + "\\tq_update.cmd", "@echo off\r\n");
    EXPECT_EQ(plat_start_restart_script((folder + "\\tq_update.cmd").c_str()), kPlatFailed);
}

// A copy that keeps failing (here a folder stands where a staged file belongs) is given up after
// 15 attempts: the version and what xcopy said are left in "update.failed", the staging folder is
// removed all the same and the program starts.
TEST(PlatRestart, ACopyThatKeepsFailingLeavesItsReport) {
    TempDir root;
    std::string dir = root.path(), stage = dir + "\\updates\\1.3";
    std::string app = read_file(fake_app());
    write_file(dir + "\\tarnquil.exe", app);
    ASSERT_EQ(plat_mkdirs((dir + "\\data.bin").c_str(), 0), kPlatOk);
    write_file(dir + "\\data.bin\\inside", "x");
    ASSERT_EQ(plat_mkdirs(stage.c_str(), 0), kPlatOk);
    write_file(stage + "\\data.bin", "new data");
    write_file(stage + "\\.ready", "");
    TempDir temp;
    ScopedEnv temp_env("TEMP", temp.path().c_str());
    std::string script = write_script(dir, PlatRestartScript{"1.3", "tarnquil.exe", kNames, kSuffixes});
    ASSERT_EQ(plat_start_restart_script(script.c_str()), kPlatOk);

    ASSERT_TRUE(wait_for([&] { return exists(dir + "\\ran.txt") && !exists(script); }, 90000));
    std::string report = read_file(dir + "\\update.failed");
    ASSERT_EQ(report.substr(0, 5), "1.3\r\n") << report;
    EXPECT_GT(report.size(), 5u) << "what xcopy said";
    EXPECT_EQ(read_file(dir + "\\ran.txt"), std::to_string(app.size()));
    EXPECT_FALSE(exists(dir + "\\updates"));
    EXPECT_EQ(read_file(dir + "\\data.bin\\inside"), "x");
    EXPECT_TRUE(wait_for([&] { return entries(temp.path()) == 0; }, 5000)) << entries(temp.path());
}
