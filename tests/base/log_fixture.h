// The log tests' fixture: each starts the log afresh in a folder of its own.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_log.h"
#include "support/test_support.h"

// Each test starts the log afresh, as a new run would.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { app_log_close(); }
    void TearDown() override { app_log_close(); }
    TempDir dir;
    // The log as lines ending in "\n" (Windows writes "\r\n").
    std::string read_log() {
        std::string text = read_file(dir.path() + "/Tarnquil/tarnquil.log"), out;
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
        return out;
    }
};

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0, nl;
    while ((nl = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}
