// Thread names, detached processes and process trees as Linux shows them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

// The name is what the system lists for the thread, where per-thread CPU is read.
TEST(PlatThread, NameIsTheThreadsCommCutToTheLimit) {
    struct Case {
        const char* name;
        const char* comm;
    };
    const Case cases[] = {
        {"tq-recognise", "tq-recognise"},
        {"a-name-longer-than-fifteen", "a-name-longer-t"},
    };
    for (const Case& c : cases) {
        std::string comm;
        PlatThread* t = plat_thread_start(
            [](void* arg) {
                char buf[64] = {};
                FILE* f = fopen("/proc/thread-self/comm", "r");
                if (f && fgets(buf, sizeof buf, f)) *(std::string*)arg = buf;
                if (f) fclose(f);
            },
            &comm, c.name);
        ASSERT_TRUE(plat_thread_join(&t, -1));
        EXPECT_EQ(comm, std::string(c.comm) + "\n") << c.name;
    }
}

TEST(PlatSpawn, DetachedProcessRuns) {
    TempDir dir;
    std::string marker = dir.file("ran");
    std::string script = "touch '" + marker + "'";
    const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
    ASSERT_EQ(plat_spawn_detached(argv), kPlatOk);
    for (int i = 0; i < 200 && !plat_file_exists(marker.c_str()); ++i) plat_sleep_ms(10);
    EXPECT_TRUE(plat_file_exists(marker.c_str()));
}

// The parent walk reads /proc/PID/stat after the last ')': a command name holding spaces and
// ')' must not shift the fields.
TEST(PlatProcess, ParentsAndTrees) {
    TempDir dir;
    std::string odd = dir.file("a) b (c");
    ASSERT_EQ(run_command("cp /bin/sleep '" + odd + "'"), 0);
    // A child of this process under the odd name, so the walk from it passes through that name.
    int child = fork();
    if (child == 0) {
        execl(odd.c_str(), odd.c_str(), "30", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    for (int i = 0;
         i < 200 && read_file("/proc/" + std::to_string(child) + "/stat").find("(a) b (c)") == std::string::npos; ++i)
        plat_sleep_ms(5);
    int self = plat_pid();
    struct Case {
        int pid, ancestor;
        bool inside;
    } cases[] = {
        {self, self, true},   {self, plat_parent_pid(self), true},
        {child, self, true},  {child, child, true},
        {self, child, false}, {1, self, false},
        {0, 0, false},        {-1, self, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat_in_process_tree(c.pid, c.ancestor), c.inside) << c.pid << " under " << c.ancestor;
    EXPECT_EQ(plat_parent_pid(0), 0);
    EXPECT_EQ(plat_parent_pid(-1), 0);
    EXPECT_GT(plat_parent_pid(self), 0);
    EXPECT_EQ(plat_parent_pid(child), self);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
}

// A staged library keeps the execute bit of the file it replaces: only the owner's bit counts.
TEST(PlatUpdate, ProgramNameAndExecuteBit) {
    EXPECT_STREQ(kPlatProgramName, "tarnquil");
    TempDir dir;
    const std::string file = dir.file("lib.so");
    write_file(file, "x");
    struct {
        int mode;
        bool executable;
    } cases[] = {{0644, false}, {0755, true}, {0700, true}, {0655, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(chmod(file.c_str(), (mode_t)c.mode), 0);
        EXPECT_EQ(plat_file_executable(file.c_str()), c.executable) << c.mode;
    }
    EXPECT_FALSE(plat_file_executable(dir.file("missing").c_str()));
    EXPECT_FALSE(plat_file_executable(dir.path().c_str()));  // a folder is no program
}

// A portable copy keeps the user's files beside itself; the package's marker sends them to the XDG
// base directories, with the usual fallbacks under HOME (a relative value counts as unset).
TEST(PlatHome, PortableBesideTheProgramInstalledInTheBaseDirectories) {
    TempDir portable, installed;
    write_file(installed.file(kPlatInstalledMarker), "");
    struct Case {
        const char *config_home, *data_home, *home;
        const char *config, *data;  // null: no folder
    } cases[] = {
        {"/x/cfg", "/x/data", "/home/u", "/x/cfg/tarnquil", "/x/data/tarnquil"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/tarnquil", "/home/u/.local/share/tarnquil"},
        {"", "", "/home/u", "/home/u/.config/tarnquil", "/home/u/.local/share/tarnquil"},
        {"rel/cfg", "rel/data", "/home/u", "/home/u/.config/tarnquil", "/home/u/.local/share/tarnquil"},
        {nullptr, "/x/data", "", nullptr, "/x/data/tarnquil"},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        ScopedEnv config_home("XDG_CONFIG_HOME", c.config_home), data_home("XDG_DATA_HOME", c.data_home),
            home("HOME", c.home);
        char dir[1024];
        plat_set_program_dir(portable.path().c_str());
        EXPECT_FALSE(plat_installed());
        for (int which : {kPlatHomeConfig, kPlatHomeData}) {
            ASSERT_EQ(plat_home_dir(which, dir, sizeof dir), kPlatOk);
            EXPECT_EQ(std::string(dir), portable.path());
        }
        plat_set_program_dir(installed.path().c_str());
        EXPECT_TRUE(plat_installed());
        const char* want[] = {c.config, c.data};
        for (int which : {kPlatHomeConfig, kPlatHomeData}) {
            int result = plat_home_dir(which, dir, sizeof dir);
            if (!want[which]) {
                EXPECT_EQ(result, kPlatFailed) << dir;
                continue;
            }
            ASSERT_EQ(result, kPlatOk) << want[which];
            EXPECT_STREQ(dir, want[which]);
        }
        EXPECT_EQ(plat_home_dir(kPlatHomeData, dir, 8), kPlatFailed);  // too small a buffer is refused
    }
    plat_set_program_dir(nullptr);
}

// The language of messages as the C library looks it up: LC_ALL, then LC_MESSAGES, then LANG,
// the first that is set and not empty.
TEST(PlatLocale, EnglishWhenTheFirstLanguageVariableSetBeginsWithEn) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        bool english;
    } cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", true},
        {nullptr, nullptr, "en", true},
        {nullptr, nullptr, "zh_CN.UTF-8", false},
        {nullptr, nullptr, "C.UTF-8", false},
        {nullptr, nullptr, nullptr, false},
        {nullptr, "en_GB.UTF-8", "zh_CN.UTF-8", true},
        {nullptr, "zh_TW.UTF-8", "en_US.UTF-8", false},
        {"zh_CN.UTF-8", "en_US.UTF-8", "en_US.UTF-8", false},
        {"en_AU.UTF-8", nullptr, "zh_CN.UTF-8", true},
        {"", "", "en_US.UTF-8", true},  // empty ones do not count
    };
    for (const Case& c : cases) {
        ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        EXPECT_EQ(plat_prefers_english(), c.english)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}
