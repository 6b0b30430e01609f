// Result codes: each has its own name for the log, and engine_error fills the record.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/engine_error.h"

TEST(ResultCodes, EachHasItsOwnName) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {kOk, "kOk"},
        {kErrArgs, "kErrArgs"},
        {kErrUnavailable, "kErrUnavailable"},
        {kErrUnsupported, "kErrUnsupported"},
        {kErrBadFile, "kErrBadFile"},
        {kErrNothingNew, "kErrNothingNew"},
        {kErrEngineFault, "kErrEngineFault"},
        {7, "?"},
        {-1, "?"},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        EXPECT_STREQ(result_name(c.code), c.name) << c.code;
        if (c.name[0] != '?') {
            EXPECT_TRUE(seen.insert(c.name).second) << c.name;
        }
    }
}

TEST(ResultCodes, EngineErrorFillsTheRecordAndReturnsTheCode) {
    EngineError err = {};
    EXPECT_EQ(engine_error(&err, kErrBadFile, "missing %s", "tokens.txt"), kErrBadFile);
    EXPECT_EQ(err.code, kErrBadFile);
    EXPECT_STREQ(err.message, "missing tokens.txt");
    EXPECT_EQ(engine_error(nullptr, kErrArgs, "ignored"), kErrArgs);
}
