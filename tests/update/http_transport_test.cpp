// The transport beneath the client, the same on every system: every redirect code comes back to
// the client (which follows it, the range kept), and a body cut short is a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/http_client.h"
#include "update/update_servers.h"
#include "update/update_state.h"

TEST(HttpTransport, EveryRedirectCodeReachesTheClientAndTheRangeIsKept) {
    // The redirects come from another server than the base URL's: the client joins their
    // root-relative Location to the base origin, a transport following on its own would not.
    FaultServer base, other;
    ASSERT_TRUE(base.ok());
    ASSERT_TRUE(other.ok());
    TempDir root;
    reset_update(root.path(), base.url(""));
    for (const char* code : {"301", "302", "303", "307", "308"}) {
        SCOPED_TRACE(code);
        size_t before = base.seen().size();
        StringSink sink;
        unsigned status = 0;
        std::string url = other.url(std::string("/moved/") + code + "/ok/100");
        EXPECT_TRUE(http_fetch(url.c_str(), &sink.sink, &status, 0, 40));
        EXPECT_EQ(status, 206u);
        EXPECT_EQ(sink.bytes, pattern_bytes(100).substr(40));
        std::vector<FaultServer::Seen> seen = base.seen();
        ASSERT_EQ(seen.size(), before + 1);
        EXPECT_EQ(seen.back().path, "/ok/100");
        EXPECT_EQ(seen.back().range, "bytes=40-");
    }
    for (const FaultServer::Seen& s : other.seen()) EXPECT_EQ(s.path.rfind("/moved/", 0), 0u) << s.path;
}

TEST(HttpTransport, ABodyCutShortFailsWithTheBytesThatCame) {
    FaultServer server;
    ASSERT_TRUE(server.ok());
    TempDir root;
    reset_update(root.path(), server.url(""));
    struct Case {
        const char* path;
        size_t came;
    } cases[] = {{"/truncated/100000", 50000}, {"/seq/3000/cut1", 1}, {"/seq/20000/cut19999", 19999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        StringSink sink;
        unsigned status = 0;
        EXPECT_FALSE(http_fetch(server.url(c.path).c_str(), &sink.sink, &status, 0, 0));
        EXPECT_EQ(status, 200u);
        EXPECT_EQ(sink.bytes, pattern_bytes(c.came));
        EXPECT_EQ(std::string(update_state()->last_error), "连接被中断");
    }
}
