// The HTTP client against real servers on 127.0.0.1: statuses, bodies, ranges, redirects,
// failures, where the token goes, HTTPS and the shutdown stop.
#include "update/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "update/update_servers.h"
#include "update/update_state.h"

namespace {
std::string last_error() { return update_state()->last_error; }

struct Fetched {
    bool ok;
    unsigned status;
    std::string body;
};

Fetched fetch(const std::string& url, uint64_t offset = 0) {
    StringSink sink;
    Fetched f{};
    f.ok = http_fetch(url.c_str(), &sink.sink, &f.status, 0, offset);
    f.body = sink.bytes;
    return f;
}
}  // namespace

TEST(HttpFetch, StatusesBodiesAndRanges) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
    struct Case {
        const char* path;
        uint64_t offset;
        bool ok;
        unsigned status;
        size_t body_from, body_to;  // expected body: pattern bytes [from, to)
        const char* words;          // last_error afterwards ("" = left as it was)
    } cases[] = {
        {"/ok/1000", 0, true, 200, 0, 1000, ""},
        {"/ok/1000", 400, true, 206, 400, 1000, ""},
        {"/norange/1000", 400, true, 200, 0, 1000, ""},  // a range ignored: the whole body
        {"/ok/10", 10, false, 416, 0, 0, ""},            // no words for a status answer
        {"/status/404", 0, false, 404, 0, 0, ""},
        {"/status/500", 0, false, 500, 0, 0, ""},
        {"/truncated/1000", 0, false, 200, 0, 500, "连接被中断"},   // the bytes that came stay
        {"/redirect/5/ok/100", 0, true, 200, 0, 100, ""},           // six redirects are followed
        {"/redirect/6/ok/100", 0, false, 0, 0, 0, "地址格式不对"},  // a seventh is not
        {"/status/301", 0, false, 301, 0, 0, ""},                   // a redirect without Location
        {"/seq/1000/at0", 400, false, 206, 0, 0, "续传位置不符"},   // a 206 from elsewhere: nothing taken
        {"/seq/1000/at400", 400, true, 206, 400, 1000, ""},
    };
    for (const Case& c : cases) {
        update_set_text(update_state()->last_error, sizeof update_state()->last_error, "");
        Fetched f = fetch(server.url(c.path), c.offset);
        EXPECT_EQ(f.ok, c.ok) << c.path;
        EXPECT_EQ(f.status, c.status) << c.path;
        EXPECT_EQ(f.body, pattern_bytes(c.body_to).substr(c.body_from)) << c.path;
        EXPECT_EQ(last_error(), c.words) << c.path;
    }
}

TEST(HttpFetch, AddressesThatFailBeforeAnyRequest) {
    TempDir root;
    reset_update(root.path(), "http://127.0.0.1:1");
    struct Case {
        const char* url;
        const char* words;
    } cases[] = {
        {"HTTP://127.0.0.1:1/x", "地址格式不对"},  // the scheme test is case-sensitive
        {"ftp://127.0.0.1/x", "地址格式不对"},
        {"http:///x", "地址格式不对"},             // empty authority
        {"http://127.0.0.1:1/x", "域名解析失败"},  // nothing listens there
    };
    for (const Case& c : cases) {
        Fetched f = fetch(c.url);
        EXPECT_FALSE(f.ok) << c.url;
        EXPECT_EQ(f.status, 0u) << c.url;
        EXPECT_EQ(last_error(), c.words) << c.url;
    }
}

// An IPv6 literal keeps its colons: without a port it reaches port 80 of that address.
TEST(HttpFetch, AnIpv6LiteralConnectsWithAndWithoutAPort) {
    FaultServer server("", "", "::1", 80);
    ASSERT_TRUE(server.ok()) << "port 80 of ::1 is taken";
    TempDir root;
    reset_update(root.path(), "http://[::1]");
    struct Case {
        const char* url;
        unsigned status;
        const char* path;  // what the server was asked for
    } cases[] = {
        {"http://[::1]/ok/10", 200, "/ok/10"},
        {"http://[::1]:80/ok/11", 200, "/ok/11"},
        {"http://[::1]", 404, "/"},
    };
    for (const Case& c : cases) {
        Fetched f = fetch(c.url);
        EXPECT_EQ(f.status, c.status) << c.url << ": " << last_error();
        auto seen = server.seen();
        ASSERT_FALSE(seen.empty()) << c.url;
        EXPECT_EQ(seen.back().path, c.path) << c.url;
        EXPECT_EQ(seen.back().token, "tok-1234567890") << c.url;  // the base URL's origin
    }
}

TEST(HttpFetch, TokenGoesOnlyToTheUpdateOrigin) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""), "secret-token");
    std::string port = std::to_string(server.port());
    struct Case {
        std::string url;
        std::string last_path;  // the request whose headers are checked
        const char* token;      // what the server saw there
        const char* range;
        uint64_t offset;
    } cases[] = {
        {server.url("/ok/10"), "/ok/10", "secret-token", "-", 0},
        {server.url("/ok/10"), "/ok/10", "secret-token", "bytes=3-", 3},
        // A redirect to another host (same server under another name) loses the token.
        {server.url("/to/localhost/" + port + "/ok/11"), "/ok/11", "-", "-", 0},
        // An absolute URL on another host never gets it.
        {"http://localhost:" + port + "/ok/12", "/ok/12", "-", "-", 0},
        // A root-relative redirect stays on the update origin and keeps it.
        {server.url("/redirect/2/ok/13"), "/ok/13", "secret-token", "bytes=5-", 5},
    };
    for (const Case& c : cases) {
        Fetched f = fetch(c.url, c.offset);
        EXPECT_TRUE(f.ok) << c.url;
        auto seen = server.seen();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().path, c.last_path) << c.url;
        EXPECT_EQ(seen.back().token, c.token) << c.url;
        EXPECT_EQ(seen.back().range, c.range) << c.url;
    }
    // An empty token sends no header at all.
    reset_update(root.path(), server.url(""), "");
    EXPECT_TRUE(fetch(server.url("/ok/14")).ok);
    EXPECT_EQ(server.seen().back().token, "-");
    // The origin is scheme, host and port: each one differing keeps the token back; the host
    // alone is compared ignoring case.
    struct Origin {
        std::string base;
        std::string url;
        const char* token;
    } origins[] = {
        {"https://127.0.0.1:" + port, server.url("/ok/15"), "-"},
        {"http://127.0.0.1:1", server.url("/ok/16"), "-"},
        {"http://127.0.0.1", server.url("/ok/17"), "-"},
        {"http://LOCALHOST:" + port + "/base", "http://localhost:" + port + "/ok/18", "secret-token"},
    };
    for (const Origin& o : origins) {
        reset_update(root.path(), o.base, "secret-token");
        EXPECT_TRUE(fetch(o.url).ok) << o.base;
        EXPECT_EQ(server.seen().back().token, o.token) << o.base;
    }
}

TEST(HttpFetch, RedirectsAreJoinedToTheBaseOrigin) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url("/some/base"));
    char out[1200];
    struct Case {
        const char* url;
        std::string want;
    } cases[] = {
        {"http://elsewhere/x", "http://elsewhere/x"},
        {"https://elsewhere/x", "https://elsewhere/x"},
        {"files/a.bin", server.url("/some/base/files/a.bin")},
        {"/files/a.bin", server.url("/files/a.bin")},
    };
    for (const Case& c : cases) {
        resolve_item_url(c.url, out, sizeof out);
        EXPECT_EQ(std::string(out), c.want) << c.url;
    }
    // A root-relative Location goes to the origin too, not below the base path.
    Fetched f = fetch(server.url("/redirect/1/ok/20"));
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(server.seen().back().path, "/ok/20");
}

TEST(HttpFetch, HttpsRefusesAnUntrustedCertificateAndPassesATrustedOne) {
    TestCertificate cert;
    FaultServer server(cert.cert, cert.key);
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
    Fetched refused = fetch(server.url("/ok/100"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, 0u);
    EXPECT_TRUE(refused.body.empty());
    EXPECT_EQ(last_error(), "无法连接");
    if (!ca_file_honoured()) GTEST_SKIP() << "the system store alone decides here: see the WinINet test";

    HttpOptions trusted{5, 30, cert.cert.c_str()};
    http_configure(&trusted);
    Fetched passed = fetch(server.url("/ok/100"));
    EXPECT_TRUE(passed.ok);
    EXPECT_EQ(passed.status, 200u);
    EXPECT_EQ(passed.body, pattern_bytes(100));
    EXPECT_EQ(server.seen().back().token, "tok-1234567890");
    HttpOptions plain{5, 30, nullptr};
    http_configure(&plain);
}

TEST(HttpFetch, AStalledBodyFailsAfterTheStallLimit) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
    HttpOptions quick{5, 1, nullptr};
    http_configure(&quick);
    auto start = std::chrono::steady_clock::now();
    Fetched f = fetch(server.url("/stall/100000"));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.status, 200u);
    EXPECT_EQ(f.body.size(), 50000u);
    EXPECT_EQ(last_error(), "连接被中断");
    EXPECT_LT(seconds, 3.0);
}

TEST(HttpFetch, TheStopInterruptsAStalledTransferWithin250Ms) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
    Fetched f{};
    std::atomic<bool> done{false};
    std::thread task([&] {
        f = fetch(server.url("/stall/100000"));
        done = true;
    });
    // Wait until the first half of the body has arrived and the server has gone quiet.
    for (int i = 0; i < 200 && server.seen().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto asked = std::chrono::steady_clock::now();
    http_abort();
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    task.join();
    EXPECT_LT(ms, 250.0);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.status, 200u);
    EXPECT_EQ(last_error(), "连接被中断");
    // Stopped, the layer refuses new requests until it is released.
    EXPECT_FALSE(fetch(server.url("/ok/1")).ok);
    http_stop();
    EXPECT_TRUE(fetch(server.url("/ok/1")).ok);
}
