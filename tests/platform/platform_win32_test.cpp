// Thread names, detached processes, process trees, paths and links as Windows shows them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

// The name is what the system lists for the thread, where per-thread CPU is read.
TEST(PlatThread, NameIsTheThreadsDescriptionCutToTheLimit) {
    struct Case {
        const char* name;
        const wchar_t* shown;
    };
    const Case cases[] = {
        {"tq-recognise", L"tq-recognise"},
        {"a-name-longer-than-fifteen", L"a-name-longer-t"},
    };
    for (const Case& c : cases) {
        std::wstring shown;
        PlatThread* t = plat_thread_start(
            [](void* arg) {
                using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
                auto get =
                    (GetDescription)(void*)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
                wchar_t* text = nullptr;
                if (get && SUCCEEDED(get(GetCurrentThread(), &text)) && text) {
                    *(std::wstring*)arg = text;
                    LocalFree(text);
                }
            },
            &shown, c.name);
        ASSERT_TRUE(plat_thread_join(&t, -1));
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

// Run as a detached child of the test below (TQ_SPAWN_MARKER names its file): writes its
// process id, then stays until the file is removed so that its parent can be read.
TEST(PlatSpawn, ChildWritesItsPid) {
    const char* marker = getenv("TQ_SPAWN_MARKER");
    if (!marker) GTEST_SKIP() << "the child half of PlatSpawn.DetachedChildRunsUnderThisProcess";
    std::string tmp = std::string(marker) + ".tmp";
    write_file(tmp, std::to_string(plat_pid()));
    ASSERT_EQ(plat_rename(tmp.c_str(), marker), kPlatOk);
    for (int i = 0; i < 1000 && plat_file_exists(marker); ++i) plat_sleep_ms(10);
}

TEST(PlatSpawn, DetachedChildRunsUnderThisProcess) {
    TempDir dir;
    // A folder with spaces, and an argument with quotes and backslashes, test the quoting of the
    // command line (a child that got a broken one would not run the filtered test).
    ASSERT_EQ(plat_mkdirs(dir.file("a folder with spaces").c_str(), 0), kPlatOk);
    std::string marker = dir.file("a folder with spaces") + "\\pid.txt";
    ScopedEnv env("TQ_SPAWN_MARKER", marker.c_str());
    char self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, self, sizeof self), 0u);
    const char* argv[] = {self, "--gtest_filter=PlatSpawn.ChildWritesItsPid", "an \"argument\" with\\ \\\"quotes\\",
                          nullptr};
    ASSERT_EQ(plat_spawn_detached(argv), kPlatOk);
    for (int i = 0; i < 1000 && !plat_file_exists(marker.c_str()); ++i) plat_sleep_ms(10);
    ASSERT_TRUE(plat_file_exists(marker.c_str()));
    int child = atoi(read_file(marker).c_str());
    int me = plat_pid();
    EXPECT_EQ(plat_parent_pid(child), me);
    EXPECT_TRUE(plat_in_process_tree(child, me));
    EXPECT_FALSE(plat_in_process_tree(me, child));
    plat_remove(marker.c_str());
}

TEST(PlatNames, WindowsNamesAndSeparator) {
    EXPECT_EQ(kPlatSep, '\\');
    EXPECT_STREQ(kPlatRuntimeDir, "bin\\win");
    EXPECT_STREQ(kPlatSherpaLib, "sherpa-onnx-c-api.dll");
    EXPECT_STREQ(kPlatUpdateName, "win");
    EXPECT_STREQ(kPlatProgramName, "tarnquil.exe");
    char dir[1024];
    ASSERT_EQ(plat_program_dir(dir, sizeof dir), kPlatOk);
    EXPECT_EQ(strchr(dir, '/'), nullptr) << dir;  // the module path, cut at its last "\"
}

// Names outside the ANSI code page reach the system intact.
TEST(PlatFiles, UnicodeNamesRoundTrip) {
    TempDir dir;
    std::string folder = dir.file("字幕 ✓"), file = folder + "\\模型.bin";
    ASSERT_EQ(plat_mkdirs(folder.c_str(), 0), kPlatOk);
    ASSERT_EQ(plat_file_replace(file.c_str(), "abc", 3), kPlatOk);
    EXPECT_EQ(plat_file_size(file.c_str()), 3);
    FileBytes f;
    ASSERT_EQ(plat_file_read_all(file.c_str(), 16, &f), kReadOk);
    EXPECT_STREQ((const char*)f.data, "abc");
    plat_file_free(&f);
    EXPECT_TRUE(plat_path_inside(dir.path().c_str(), file.c_str()));
    EXPECT_FALSE(plat_path_inside(folder.c_str(), dir.file("other").c_str()));
    EXPECT_EQ(plat_remove(file.c_str()), kPlatOk);
    EXPECT_FALSE(plat_file_exists(file.c_str()));
}
