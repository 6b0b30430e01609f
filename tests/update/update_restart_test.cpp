// Restart-to-update: the script waits for the lock, copies the staged files with their modes,
// cleans up, starts the program and removes itself; no manifest text can run as a command.
#include "update/update_restart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/app_log.h"
#include "platform/platform.h"
#include "update/manifest.h"
#include "update/update_servers.h"
#include "update/update_state.h"

namespace {
// lstat looks at the entry itself, so a dangling symlink still counts as existing and a check for
// absence cannot pass merely because a link's target is gone.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

template <typename Done>
bool wait_until(Done done, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
        if (done()) return true;
        plat_sleep_ms(20);
    }
    return done();
}

// A staged program that says it started, and the staging marker; answers the staging folder.
std::string stage_program(const TempDir& root, const char* version) {
    update_set_text(update_state()->manifest_version, 64, version);
    char staged[900];
    staging_dir(staged, sizeof staged);
    std::string dir = staged;
    std::filesystem::create_directories(dir);
    write_file(root.file("tarnquil"), "#!/bin/sh\necho old > \"$(dirname \"$0\")/started\"\n");
    write_file(dir + "/tarnquil", "#!/bin/sh\necho new > \"$(dirname \"$0\")/started\"\n");
    chmod((dir + "/tarnquil").c_str(), 0755);
    write_file(dir + "/.ready", "");
    return dir;
}

// Starts the restart, lets the program "exit" and waits until the script has started the program.
bool restart_and_wait(const TempDir& root, int ms) {
    if (!restart_to_update()) return false;
    plat_remove(root.file(kUpdateLockName).c_str());
    return wait_until([&] { return exists(root.file("started")) && !exists(root.file(kRestartScriptName)); }, ms);
}
}  // namespace

TEST(RestartToUpdate, NothingStagedNothingWritten) {
    TempDir root;
    reset_update(root.path(), "http://127.0.0.1:1");
    EXPECT_FALSE(restart_to_update());
    EXPECT_FALSE(exists(root.file(kRestartScriptName)));
    EXPECT_EQ(update_state()->stop.load(), 0);
}

TEST(RestartToUpdate, ScriptQuotesEveryValue) {
    char text[4096];
    // Inside single quotes a shell expands nothing, so `$(x)` and the backticks stay as they are.
    // Only the quote itself needs work: it closes the string, adds an escaped quote and reopens
    // it, turning a'b into 'a'\''b'.
    ASSERT_GT(restart_script_text("a'b$(x)`y`;z", "p'q", text, sizeof text), 0u);
    std::string script = text;
    EXPECT_NE(script.find("VER='a'\\''b$(x)`y`;z'\n"), std::string::npos) << script;
    EXPECT_NE(script.find("EXE='p'\\''q'\n"), std::string::npos) << script;
    EXPECT_EQ(restart_script_text("v", "p", text, 16), 0u);  // does not fit: nothing half-written
}

TEST(RestartToUpdate, InstallsAfterTheLockGoesAndStartsTheProgram) {
    TempDir root, cwd;
    reset_update(root.path(), "http://127.0.0.1:1");
    // `${IFS}` separates the words of the embedded commands without a space, which the folder name
    // would turn into an underscore. The commands therefore reach the staging path intact and
    // would create pwned or pwned2 if a shell ever expanded them.
    const char* version = "v1'$(touch${IFS}pwned)`touch${IFS}pwned2`;x 2/3";
    update_set_text(update_state()->manifest_version, 64, version);
    char staged[900];
    staging_dir(staged, sizeof staged);
    EXPECT_EQ(std::string(staged), root.path() + "/updates/v1'$(touch${IFS}pwned)`touch${IFS}pwned2`;x_2_3");
    std::string dir = staged;
    std::filesystem::create_directories(dir + "/bin/linux");  // no shell: the name is hostile
    // Old and new program write different words beside themselves, so the content of `started`
    // tells which one ran.
    write_file(root.file("tarnquil"), "#!/bin/sh\necho old > \"$(dirname \"$0\")/started\"\n");
    write_file(dir + "/tarnquil", "#!/bin/sh\necho new > \"$(dirname \"$0\")/started\"\n");
    chmod((dir + "/tarnquil").c_str(), 0755);
    write_file(dir + "/bin/linux/libx.so", "library");
    chmod((dir + "/bin/linux/libx.so").c_str(), 0755);
    write_file(dir + "/.ready", "");

    // A working folder apart from the program folder shows that the script finds its files without
    // relying on where it was started.
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    EXPECT_TRUE(restart_to_update());
    EXPECT_EQ(update_state()->stop.load(), 1);
    EXPECT_EQ(std::string(update_state()->status_text), "正在重启以完成更新");
    EXPECT_TRUE(exists(root.file(kUpdateLockName)));
    // While the lock exists nothing is copied, however long it stays.
    plat_sleep_ms(3500);
    EXPECT_FALSE(exists(root.file("bin")));
    EXPECT_FALSE(exists(root.file("started")));
    plat_remove(root.file(kUpdateLockName).c_str());

    EXPECT_TRUE(wait_until([&] { return exists(root.file("started")); }, 10000));
    // The program can write `started` before the script has deleted itself, so the removal gets
    // its own wait.
    EXPECT_TRUE(wait_until([&] { return !exists(root.file(kRestartScriptName)); }, 2000));
    EXPECT_EQ(read_file(root.file("started")), "new\n");
    EXPECT_TRUE(executable(root.file("tarnquil")));
    EXPECT_EQ(read_file(root.file("bin/linux/libx.so")), "library");
    EXPECT_TRUE(executable(root.file("bin/linux/libx.so")));
    EXPECT_FALSE(exists(root.file("updates")));
    EXPECT_FALSE(exists(root.file(".ready")));
    // An expanded command would leave its file in the shell's current folder, so each folder the
    // script might plausibly run in is searched.
    for (const std::string& where : {root.path(), cwd.path(), dir})
        for (const char* name : {"pwned", "pwned2"}) EXPECT_FALSE(exists(where + "/" + name)) << where;
    ASSERT_EQ(chdir("/"), 0);
}

// A script staged under the restart script's own name (an older build staged what the server
// listed) is never copied over the running script: the shell would go on reading the copy at the
// old script's length and run whatever stands there.
TEST(RestartToUpdate, AStagedScriptOfTheSameNameRunsNothing) {
    TempDir root;
    reset_update(root.path(), "http://127.0.0.1:1");
    std::string dir = stage_program(root, "4");
    char text[4096];
    size_t len = restart_script_text("4", "tarnquil", text, sizeof text);
    ASSERT_GT(len, 0u);
    std::string hostile = "#" + std::string(len + 40, '#') + "\n";
    hostile.replace(len - 1, std::string::npos, "\ntouch \"$DST/pwned\"; touch \"$DST/pwned2\"\n");
    write_file(dir + "/" + kRestartScriptName, hostile);
    write_file(dir + "/tarnquil.json", "{\"update_url\": \"x\"}");
    write_file(dir + "/tarnquil.part", "half a program");
    write_file(root.file("tarnquil.json"), "{}");

    EXPECT_TRUE(restart_and_wait(root, 15000));
    EXPECT_EQ(read_file(root.file("started")), "new\n");
    EXPECT_FALSE(exists(root.file("pwned")));
    EXPECT_FALSE(exists(root.file("pwned2")));
    EXPECT_FALSE(exists(root.file(kRestartScriptName)));
    EXPECT_EQ(read_file(root.file("tarnquil.json")), "{}");
    EXPECT_FALSE(exists(root.file("tarnquil.part")));
    EXPECT_FALSE(exists(root.file(kUpdateFailedName)));
}

// With the runtime folder a link (here to a folder outside), the copy is refused every time; the
// program starts all the same, and its next update check says that the update was not installed.
TEST(RestartToUpdate, AnInstallThatFailsIsReportedAtTheNextStart) {
    TempDir root, outside, site, logs;
    ScopedEnv log_env("LOCALAPPDATA", logs.path().c_str());
    app_log_close();
    std::filesystem::create_directories(root.file("bin"));
    ASSERT_EQ(symlink(outside.path().c_str(), root.file("bin/linux").c_str()), 0);
    reset_update(root.path(), "http://127.0.0.1:1");
    std::string dir = stage_program(root, "5 beta");
    std::filesystem::create_directories(dir + "/bin/linux");
    write_file(dir + "/bin/linux/libx.so", "library");

    EXPECT_TRUE(restart_and_wait(root, 40000));
    EXPECT_EQ(read_file(root.file("started")), "new\n");
    EXPECT_FALSE(exists(outside.file("libx.so")));
    EXPECT_FALSE(exists(root.file("updates")));
    EXPECT_EQ(read_file(root.file(kUpdateFailedName)).substr(0, 7), "5_beta\n");

    // The next start: its update check finds the library needed again and says why.
    write_file(site.file("libx.so"), "library");
    write_file(site.file("manifest.json"), R"({"version": "5 beta", "files": [{"path": "bin/linux/libx.so", )"
                                           R"("url": "libx.so", "size": 7, "sha256": ")" +
                                               openssl_sha256(site.file("libx.so")) + "\"}]}");
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.ok());
    reset_update(root.path(), nginx.url(""));
    check_for_updates();
    EXPECT_EQ(std::string(update_state()->status_text), "上次的更新未能安装（详见日志），有 1 项更新，含程序 v5 beta");
    EXPECT_FALSE(exists(root.file(kUpdateFailedName)));
    app_log_close();
    const std::string log = read_file(logs.file("Tarnquil/tarnquil.log"));
    EXPECT_NE(log.find("[update] 上次暂存的更新 5_beta 未能安装：cp: cannot overwrite non-directory"),
              std::string::npos)
        << log;
}

// The Windows script ends its report's lines with CR LF; the log line holds neither.
TEST(RestartToUpdate, AReportWithWindowsLineEndsReadsTheSame) {
    TempDir root, logs;
    ScopedEnv log_env("LOCALAPPDATA", logs.path().c_str());
    app_log_close();
    reset_update(root.path(), "http://127.0.0.1:1");
    write_file(root.file(kUpdateFailedName),
               "1.3\r\n\r\nCopying of 'a' to 'b' failed with r/c 5\r\nAccess denied.\r\n");
    EXPECT_TRUE(restart_report_failed_install());
    EXPECT_FALSE(exists(root.file(kUpdateFailedName)));
    app_log_close();
    const std::string log = read_file(logs.file("Tarnquil/tarnquil.log"));
    EXPECT_NE(log.find("[update] 上次暂存的更新 1.3 未能安装：Copying of 'a' to 'b' failed with r/c 5\n"),
              std::string::npos)
        << log;
}
