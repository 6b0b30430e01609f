// A download job that loses its server: it stops at once instead of failing the rest of the queue,
// says so, logs it, and runs again after growing pauses; the pauses hold nothing, so a press of the
// user's starts at once and shutdown is not held up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/app_log.h"
#include "platform/platform.h"
#include "update/manifest.h"
#include "update/update_download.h"
#include "update/update_servers.h"
#include "update/update_state.h"
#include "update/update_task.h"

namespace {
constexpr const char* kRetrying = "更新服务器无法连接，稍后自动重试";

std::string status_text() {
    char text[192];
    update_copy_text(update_state()->status_text, text, sizeof text);
    return text;
}

template <typename Ready>
bool wait_until(Ready ready, int limit_ms = 15000) {
    for (int waited = 0; waited < limit_ms; waited += 5) {
        if (ready()) return true;
        plat_sleep_ms(5);
    }
    return ready();
}

bool task_ended() {
    UpdateState* s = update_state();
    return !s->task.thread || plat_thread_done(s->task.thread);
}

void join_task() {
    ASSERT_TRUE(wait_until(task_ended));
    if (update_state()->task.thread) {
        EXPECT_TRUE(plat_thread_join(&update_state()->task.thread, 1000));
    }
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The log of one test in a folder of its own.
struct TestLog {
    TempDir dir;
    ScopedEnv env{"LOCALAPPDATA", dir.path().c_str()};
    TestLog() { app_log_close(); }
    ~TestLog() { app_log_close(); }
    std::string text() const { return read_file(dir.file("Tarnquil/tarnquil.log")); }
};
}  // namespace

TEST(DownloadRetry, AServerGoneMidDownloadIsNamedLoggedAndResumedWhenItAnswers) {
    TestLog log;
    auto server = std::make_unique<FaultServer>();
    ASSERT_TRUE(server->ok());
    int port = server->port();
    TempDir root;
    reset_update(root.path(), server->url(""));
    static const uint32_t pauses[] = {1500, 1500, 1500};
    download_set_retry_pauses(pauses, 3);
    const std::string big = pattern_bytes(100000), small = pattern_bytes(1000);
    set_catalogue({make_item("models/m/encoder.onnx", "/hang/100000/40000", 100000, sha_of(big)),
                   make_item("models/m/tokens.txt", "/ok/1000", 1000, sha_of(small))});

    ASSERT_TRUE(start_download(kJobAll));
    // The server sends 40000 bytes of the first file and then goes away.
    ASSERT_TRUE(wait_until([&] { return !server->seen().empty(); }));
    plat_sleep_ms(300);
    server.reset();
    ASSERT_TRUE(wait_until([] { return status_text() == kRetrying && !update_state()->busy; })) << status_text();
    // The words are the transport's: refused, or reset before an answer.
    EXPECT_EQ(count_of(log.text(), "[update] 更新服务器无法连接（"), 1) << log.text();
    EXPECT_EQ(count_of(log.text(), "），下载停在 x"), 1) << log.text();
    EXPECT_EQ(count_of(log.text(), "秒后自动重试下载（第 1 次）"), 1) << log.text();

    server = std::make_unique<FaultServer>("", "", "127.0.0.1", port);
    ASSERT_TRUE(server->ok());
    ASSERT_TRUE(wait_until([] { return status_text() == "更新完成"; })) << status_text();
    join_task();
    EXPECT_TRUE(read_file(root.file("models/m/encoder.onnx")) == big);
    EXPECT_EQ(read_file(root.file("models/m/tokens.txt")), small);
    auto seen = server->seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().range, "bytes=40000-");  // resumed, not started over
    download_set_retry_pauses(nullptr, 0);
}

TEST(DownloadRetry, APressDuringThePauseStartsAtOnce) {
    TempDir root;
    reset_update(root.path(), "http://127.0.0.1:1");
    static const uint32_t pauses[] = {60000};
    download_set_retry_pauses(pauses, 1);
    set_catalogue({make_item("m.bin", "/ok/1000", 1000, "", "data")});
    ASSERT_TRUE(start_download(kJobAll));
    ASSERT_TRUE(wait_until([] { return status_text() == kRetrying && !update_state()->busy; })) << status_text();

    FaultServer server;
    ASSERT_TRUE(server.ok());
    snprintf(update_state()->base_url, sizeof update_state()->base_url, "%s", server.url("").c_str());
    auto pressed = std::chrono::steady_clock::now();
    ASSERT_TRUE(start_download(kJobAll));  // the waiting task gives way, it does not hold the press
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - pressed).count();
    EXPECT_LT(ms, 5000.0);  // far below the pause
    ASSERT_TRUE(wait_until([] { return status_text() == "更新完成"; })) << status_text();
    join_task();
    EXPECT_EQ(read_file(root.file("m.bin")), pattern_bytes(1000));
    EXPECT_EQ(server.seen().size(), 1u);  // one job ran, not two
    download_set_retry_pauses(nullptr, 0);
}

TEST(DownloadRetry, AFewRetriesThenNoMoreAndShutdownEndsAPause) {
    TestLog log;
    TempDir root;
    static const uint32_t quick[] = {50, 50};
    download_set_retry_pauses(quick, 2);
    reset_update(root.path(), "http://127.0.0.1:1");
    set_catalogue({make_item("a.bin", "/ok/10", 10, "", "data"), make_item("b.bin", "/ok/10", 10, "", "data")});
    ASSERT_TRUE(start_download(kJobAll));
    join_task();
    EXPECT_EQ(status_text(), "更新服务器无法连接");
    std::string text = log.text();
    EXPECT_EQ(count_of(text, "[update] 更新服务器无法连接（域名解析失败），下载停在 x"), 3) << text;
    EXPECT_EQ(count_of(text, "自动重试 2 次后仍未下载完成，不再重试"), 1) << text;

    // The automatic download of a check retries the same way.
    TempDir site;
    write_file(site.file("manifest.json"),
               R"({"version": "1", "files": [{"path": "c.bin", "url": "http://127.0.0.1:1/c", "size": 5}]})");
    NginxServer nginx(site.path());
    ASSERT_TRUE(nginx.ok());
    reset_update(root.path(), nginx.url(""));
    update_state()->auto_download = 1;
    ASSERT_TRUE(start_update_check());
    join_task();
    EXPECT_EQ(status_text(), "更新服务器无法连接");
    EXPECT_EQ(count_of(log.text(), "不再重试"), 2) << log.text();

    // Shutdown during a long pause does not wait for it.
    static const uint32_t slow[] = {60000};
    download_set_retry_pauses(slow, 1);
    reset_update(root.path(), "http://127.0.0.1:1");
    set_catalogue({make_item("a.bin", "/ok/10", 10, "", "data")});
    ASSERT_TRUE(start_download(kJobAll));
    ASSERT_TRUE(wait_until([] { return status_text() == kRetrying && !update_state()->busy; })) << status_text();
    update_shutdown();
    EXPECT_EQ(update_state()->task.thread, nullptr);  // ended within the shutdown's wait
    download_set_retry_pauses(nullptr, 0);
}
