// Result codes: each has its own name for the log, and engine_error fills the record.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/engine_error.h"

TEST(ResultCodes, EachHasItsOwnName) {
    // The two that read alike before they were named for what tells them apart.
    EXPECT_STREQ(result_name(kErrUnavailable), "kErrUnavailable");
    EXPECT_STREQ(result_name(kErrEngineFault), "kErrEngineFault");
    EXPECT_STREQ(result_name(kOk), "kOk");
    std::set<std::string> seen;
    for (int code = kOk; code <= kErrEngineFault; ++code) {
        std::string name = result_name(code);
        EXPECT_EQ(name.rfind("k", 0), 0u) << code << " " << name;
        EXPECT_TRUE(seen.insert(name).second) << code << " " << name;
    }
    EXPECT_STREQ(result_name(kErrEngineFault + 1), "?");
    EXPECT_STREQ(result_name(-1), "?");
}

TEST(ResultCodes, EngineErrorFillsTheRecordAndReturnsTheCode) {
    EngineError err = {};
    EXPECT_EQ(engine_error(&err, kErrBadFile, "missing %s", "tokens.txt"), kErrBadFile);
    EXPECT_EQ(err.code, kErrBadFile);
    EXPECT_STREQ(err.message, "missing tokens.txt");
    EXPECT_EQ(engine_error(nullptr, kErrArgs, "ignored"), kErrArgs);
}
