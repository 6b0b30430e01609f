// A download killed with SIGKILL at random moments, then resumed: the target path only ever holds
// nothing, the old file or the verified new one, and every trial ends with the new file installed.
// The downloading process is this test program again, run with KillHelper.Download selected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "update/update_download.h"
#include "update/update_servers.h"
#include "update/update_state.h"

extern char** environ;

namespace {
// Instrumented builds copy and hash many times slower: a smaller item keeps all trials in time.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kItemBytes = 8u << 20;
#else
constexpr size_t kItemBytes = 64u << 20;
#endif
constexpr int kTrials = 100;
constexpr int kMaxKillsPerTrial = 3;
constexpr unsigned kDefaultSeed = 20240611;  // TQ_KILL_SEED replays another sequence
constexpr int kRunLimitMs = 60000;           // a resumed download that takes longer has hung
const char kItemPath[] = "models/big.bin";

using Clock = std::chrono::steady_clock;

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::string s(n, 0);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v = rng();
        memcpy(&s[i], &v, 8);
    }
    return s;
}

// Starts the helper downloading into `root`; its output goes to `log`.
pid_t start_helper(const std::string& root, const std::string& base, const std::string& sha, const std::string& log) {
    ScopedEnv r("TQ_KILL_ROOT", root.c_str()), b("TQ_KILL_BASE", base.c_str()), s("TQ_KILL_SHA", sha.c_str());
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&io, 1, 2);
    std::string self = "/proc/self/exe", filter = "--gtest_filter=KillHelper.Download";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &io, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&io);
    return pid;
}

// A partial download of `target` is on disk.
bool partial_shows(const std::string& target) {
    return access((target + ".part").c_str(), F_OK) == 0 || access((target + ".part.chunk").c_str(), F_OK) == 0;
}

// Waits (bounded) until a partial download of `target` shows or the helper `pid` has ended.
void wait_partial(pid_t pid, const std::string& target) {
    auto limit = Clock::now() + std::chrono::milliseconds(kRunLimitMs);
    while (!partial_shows(target) && process_alive(pid) && Clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}

// Waits for the helper to end by itself (bounded); its exit status, or -1 when it had to be killed.
// With `partial`: *from_us becomes the time since `began` at which a partial download of that
// target first showed (-1 when none was seen).
int wait_helper(pid_t pid, const std::string& partial = "", Clock::time_point began = {},
                long long* from_us = nullptr) {
    int status = 0;
    auto limit = Clock::now() + std::chrono::milliseconds(kRunLimitMs);
    if (from_us) *from_us = -1;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (from_us && *from_us < 0 && partial_shows(partial))
            *from_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
        if (Clock::now() > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file holds exactly `bytes` (compared block by block: the check runs after every kill).
bool file_holds(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    static char block[1 << 20];
    size_t at = 0, n;
    bool same = true;
    while (same && (n = fread(block, 1, sizeof block, f)) > 0) {
        same = at + n <= bytes.size() && memcmp(block, bytes.data() + at, n) == 0;
        at += n;
    }
    fclose(f);
    return same && at == bytes.size();
}

// What the target path holds right now: nothing, the old file or the verified new file is fine.
bool target_sound(const std::string& target, const std::string& old_bytes, const std::string& new_bytes) {
    if (access(target.c_str(), F_OK) != 0) return true;
    return file_holds(target, new_bytes) || (!old_bytes.empty() && file_holds(target, old_bytes));
}
}  // namespace

// The downloading side; does nothing unless started by KilledDownload.
TEST(KillHelper, Download) {
    const char* root = getenv("TQ_KILL_ROOT");
    if (!root) GTEST_SKIP() << "started by KilledDownload only";
    const std::string base = getenv("TQ_KILL_BASE");
    reset_update(root, base);
    set_catalogue({make_item(kItemPath, base + "/" + kItemPath, kItemBytes, getenv("TQ_KILL_SHA"))});
    EXPECT_TRUE(download_job(kJobAll));
    // Anything else means an earlier attempt left bytes that did not verify. A run that finds the
    // file installed (the previous one ended just before its kill) has nothing to do.
    const std::string status = update_state()->status_text;
    EXPECT_TRUE(status == "更新完成" || status == "没有需要下载的更新") << status;
}

TEST(KilledDownload, ResumesToTheVerifiedFileAndNeverInstallsAPartialOne) {
    const char* seed_text = getenv("TQ_KILL_SEED");
    const unsigned seed = seed_text ? (unsigned)strtoul(seed_text, nullptr, 10) : kDefaultSeed;
    TempDir served;
    run_command("mkdir -p " + served.path() + "/models");
    const std::string new_bytes = random_bytes(kItemBytes, seed);
    write_file(served.file(kItemPath), new_bytes);
    const std::string sha = openssl_sha256(served.file(kItemPath));
    NginxServer nginx(served.path());
    ASSERT_TRUE(nginx.ok());
    const std::string base = nginx.url("");
    TempDir logs;
    const std::string log = logs.file("helper.log");

    // One undisturbed run sets the span the kills are spread over, and when its download began:
    // before that a kill only stops the helper starting up (under a sanitizer and a loaded machine,
    // most of the span), so every other kill is aimed at the download itself: its delay, within
    // the download's part of the span, counts from the moment a partial file shows.
    long long span_us = 0, download_from_us = -1;
    {
        TempDir root;
        Clock::time_point began = Clock::now();
        ASSERT_EQ(
            wait_helper(start_helper(root.path(), base, sha, log), root.file(kItemPath), began, &download_from_us), 0)
            << read_file(log);
        span_us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began).count();
        ASSERT_TRUE(file_holds(root.file(kItemPath), new_bytes));
    }

    std::mt19937 rng(seed);
    int kills = 0, interrupted = 0, attempts = 0;
    // Trials go on past kTrials (to twice as many) while too few kills cut a download short.
    int trial = 0;
    for (; trial < kTrials || (interrupted < kTrials / 4 && trial < 2 * kTrials); ++trial) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", trial " + std::to_string(trial));
        TempDir root;
        const std::string target = root.file(kItemPath);
        // Every other trial replaces an installed older file.
        const std::string old_bytes = trial % 2 ? "an older model\n" : "";
        if (!old_bytes.empty()) {
            run_command("mkdir -p " + root.path() + "/models");
            write_file(target, old_bytes);
            write_file(target + ".tqver", "1\n");
        }
        int rounds = 1 + (int)(rng() % kMaxKillsPerTrial);
        for (int k = 0; k < rounds; ++k) {
            const bool aimed = attempts++ % 2 == 1 && download_from_us >= 0;
            const long long window_us = aimed ? span_us - download_from_us : span_us;
            const long long delay_us = (long long)(rng() % (uint64_t)(window_us + 1));
            pid_t pid = start_helper(root.path(), base, sha, log);
            ASSERT_GT(pid, 0);
            if (aimed) wait_partial(pid, target);
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ++kills;
                if (partial_shows(target)) ++interrupted;
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a run before the kill failed\n"
                                                                           << read_file(log);
            }
            ASSERT_TRUE(target_sound(target, old_bytes, new_bytes)) << "partial file in place after kill " << k;
        }
        ASSERT_EQ(wait_helper(start_helper(root.path(), base, sha, log)), 0) << "the resumed download failed\n"
                                                                             << read_file(log);
        ASSERT_TRUE(file_holds(target, new_bytes)) << "installed file differs";
        EXPECT_NE(access((target + ".part").c_str(), F_OK), 0);
        EXPECT_NE(access((target + ".part.chunk").c_str(), F_OK), 0);
    }
    // The kills must really have cut downloads short, or the test proves nothing.
    EXPECT_GE(interrupted, kTrials / 4) << kills << " kills";
    printf("%d trials, %d kills, %d left a partial download (seed %u, span %lld ms, download from %lld ms)\n", trial,
           kills, interrupted, seed, span_us / 1000, download_from_us / 1000);
}
