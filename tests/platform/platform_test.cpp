/*
 * Exercises the platform layer through its public calls: threads, whole-file reads and
 * replacement, clocks, the program folder and the one-holder-per-folder lock. Tests that write
 * files do so in a TempDir of their own, so they share none. Handles are passed by address, and
 * the pointer afterwards tells who owns the record: null once it has been given up, otherwise
 * still the caller's to join or release.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "support/test_support.h"

TEST(PlatThread, TimedJoinKeepsRecordUntilTheThreadEnds) {
    // Static so that the captureless lambda can reach it, and reset on entry because its value
    // outlives one run of the test.
    static std::atomic<int> release{0};
    release = 0;
    PlatThread* t = plat_thread_start(
        [](void*) {
            while (!release.load()) plat_sleep_ms(1);
        },
        nullptr, "tq-test");
    ASSERT_NE(t, nullptr);
    // The thread loops until release is set, so these 20 ms must run out.
    EXPECT_FALSE(plat_thread_join(&t, 20));
    EXPECT_NE(t, nullptr);  // still running: the record stays with the caller
    EXPECT_FALSE(plat_thread_done(t));
    release = 1;
    EXPECT_TRUE(plat_thread_join(&t, 5000));
    EXPECT_EQ(t, nullptr);
}

TEST(PlatThread, UnlimitedJoinRunsTheFunctionWithItsArgument) {
    int value = 0;
    PlatThread* t = plat_thread_start([](void* arg) { *(int*)arg = 42; }, &value, "tq-test");
    // The thread writes into this stack frame, so value is read only after the join has succeeded.
    ASSERT_TRUE(plat_thread_join(&t, -1));
    EXPECT_EQ(value, 42);
}

TEST(PlatFiles, ReadAllHonoursTheCapAndReportsWhy) {
    TempDir dir;
    write_file(dir.file("four"), "abcd");
    write_file(dir.file("empty"), "");
    FileBytes f;
    // The cap is inclusive: four bytes pass with a cap of 4 and are too large for 3.
    ASSERT_EQ(plat_file_read_all(dir.file("four").c_str(), 4, &f), kReadOk);
    EXPECT_EQ(f.size, 4u);
    // Comparing as a C string relies on a zero byte after the four counted ones.
    EXPECT_STREQ((const char*)f.data, "abcd");
    plat_file_free(&f);
    EXPECT_EQ(plat_file_read_all(dir.file("four").c_str(), 3, &f), kReadTooLarge);
    EXPECT_EQ(plat_file_read_all(dir.file("empty").c_str(), 3, &f), kReadEmpty);
    EXPECT_EQ(plat_file_read_all(dir.file("none").c_str(), 3, &f), kReadMissing);
    // A folder exists but cannot be read as a file, so the answer differs from kReadMissing.
    EXPECT_EQ(plat_file_read_all(dir.path().c_str(), 3, &f), kReadError);
    EXPECT_EQ(f.data, nullptr);
}

TEST(PlatFiles, ReplaceAndMkdirs) {
    TempDir dir;
    std::string nested = dir.file("a/b/c");
    // None of the three levels exists yet; the 1 asks for the parents to be made too.
    ASSERT_EQ(plat_mkdirs(nested.c_str(), 1), kPlatOk);
    EXPECT_TRUE(plat_dir_exists(nested.c_str()));
    std::string path = nested + "/f.txt";
    ASSERT_EQ(plat_file_replace(path.c_str(), "one", 3), kPlatOk);
    ASSERT_EQ(plat_file_replace(path.c_str(), "second", 6), kPlatOk);
    EXPECT_EQ(read_file(path), "second");
    // A folder that cannot take the temporary file leaves no trace and reports failure.
    EXPECT_EQ(plat_file_replace(dir.file("missing/f.txt").c_str(), "x", 1), kPlatFailed);
}

TEST(PlatClock, MonotonicAndProgramDir) {
    double a = plat_now_seconds();
    uint64_t ta = plat_tick_ms();
    plat_sleep_ms(15);
    // One millisecond of slack under the 15 ms sleep absorbs clock granularity.
    EXPECT_GE(plat_now_seconds() - a, 0.014);
    EXPECT_GE(plat_tick_ms() - ta, 14u);
    char dir[1024];
    ASSERT_EQ(plat_program_dir(dir, sizeof dir), kPlatOk);
    EXPECT_TRUE(plat_dir_exists(dir));
    EXPECT_EQ(plat_program_dir(dir, 4), kPlatFailed);  // too small a buffer is refused
}

// One holder per folder: a second taker is told the lock is held elsewhere, its request to come
// forward reaches the holder once, and the lock is free again once let go. Another folder is not
// affected.
TEST(PlatInstance, OneHolderPerFolderHearsTheOthersRequest) {
    TempDir dir, other;
    // Starts true so that the false below proves a successful acquire writes it.
    bool elsewhere = true;
    PlatInstance* first = plat_instance_acquire(dir.path().c_str(), &elsewhere);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(elsewhere);
    EXPECT_FALSE(plat_instance_called(first));
    PlatInstance* second = plat_instance_acquire(dir.path().c_str(), &elsewhere);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(elsewhere);
    PlatInstance* beside = plat_instance_acquire(other.path().c_str(), &elsewhere);
    EXPECT_NE(beside, nullptr);
    EXPECT_EQ(plat_instance_call(dir.path().c_str()), kPlatOk);
    EXPECT_EQ(plat_instance_call(dir.path().c_str()), kPlatOk);
    EXPECT_TRUE(plat_instance_called(first));
    EXPECT_FALSE(plat_instance_called(first));  // both requests answered by one yes
    EXPECT_FALSE(plat_instance_called(beside));
    plat_instance_release(&first);
    EXPECT_EQ(first, nullptr);
    PlatInstance* again = plat_instance_acquire(dir.path().c_str(), &elsewhere);
    EXPECT_NE(again, nullptr);
    plat_instance_release(&again);
    plat_instance_release(&beside);
    EXPECT_FALSE(plat_instance_called(nullptr));
}
