/*
 * Scoped fixtures and file helpers for the tests: a temporary folder and an environment override
 * that undo themselves on destruction, plus byte-for-byte reading and writing of files by UTF-8
 * path. The file helpers turn their path with utf8_path before a stream opens it. read_file
 * reports no failure: a file that cannot be opened reads as an empty string, so callers can poll
 * for a file to appear.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/platform.h"

TempDir::TempDir() {
    // A random name, created exclusively: a folder that is already there is never taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char r[6];
        // Six bytes give twelve hex digits: 8 characters of prefix, 12 digits and the terminator
        // take 21 of the 32 bytes.
        if (plat_random_bytes(r, sizeof r) != kPlatOk) break;
        char name[32];
        snprintf(name, sizeof name, "tq-test-%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4], r[5]);
        std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
        std::error_code ec;
        // False for a name already taken and for an error alike; both lead to another random name
        // until the attempts run out.
        if (std::filesystem::create_directory(dir, ec)) {
            path_ = dir.string();
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    // Tells an unset variable from one set to an empty string, so the destructor unsets the first
    // and restores the second.
    had_ = old != nullptr;
    if (old) old_ = old;
    plat_set_env(name, value);
}

ScopedEnv::~ScopedEnv() { plat_set_env(name_.c_str(), had_ ? old_.c_str() : nullptr); }

std::filesystem::path utf8_path(const std::string& path) { return std::u8string(path.begin(), path.end()); }

std::string native_path(const std::string& path) {
    std::u8string native = utf8_path(path).make_preferred().u8string();
    return std::string(native.begin(), native.end());
}

std::string read_file(const std::string& path) {
    std::ifstream in(utf8_path(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
    out << data;
}

std::string program_dir() {
    char dir[1024];
    if (plat_program_dir(dir, sizeof dir) != 0) return ".";
    return dir;
}

std::string read_transcripts(const std::string& program) {
    std::vector<std::string> files;
    std::error_code ec;
    // With an error code a missing folder yields an empty range instead of an exception, and the
    // result is an empty string.
    for (const auto& entry : std::filesystem::directory_iterator(program + "/transcripts", ec))
        files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());  // hour files sort by their names
    std::string out;
    for (const auto& f : files) out += read_file(f);
    return out;
}

std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
