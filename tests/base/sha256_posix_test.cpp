// Our SHA-256 and HMAC-SHA-256 against openssl on the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/sha256.h"
#include "support/test_support.h"

namespace {
std::string hex(const uint8_t d[32]) {
    char out[65];
    sha256_hex(d, out);
    return out;
}

// The hex digest openssl prints for `path` (with an HMAC key when given).
std::string openssl_digest(const std::string& path, const std::string& hmac_key = "") {
    std::string cmd =
        "openssl dgst -sha256 -r " + (hmac_key.empty() ? "" : "-hmac '" + hmac_key + "' ") + "'" + path + "'";
    std::string out;
    if (run_command(cmd, &out) != 0) return "openssl failed";
    return out.substr(0, 64);
}
}  // namespace

// Both block functions: the portable one and, when this CPU has them, the SHA extensions.
class Sha256Both : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!sha256_use(GetParam())) GTEST_SKIP() << "this CPU has no SHA extensions";
    }
    void TearDown() override {
        if (!sha256_use(kSha256CpuExtensions)) sha256_use(kSha256Portable);
    }
};
INSTANTIATE_TEST_SUITE_P(Impl, Sha256Both, ::testing::Values(kSha256Portable, kSha256CpuExtensions),
                         [](const auto& info) { return info.param == kSha256Portable ? "Portable" : "CpuExtensions"; });

TEST_P(Sha256Both, MatchesOpensslAcrossBlockBoundaries) {
    TempDir dir;
    // Lengths around the 55/56/64-byte padding edges, several blocks, and a larger file.
    for (size_t n : {size_t{0}, size_t{1}, size_t{55}, size_t{56}, size_t{63}, size_t{64}, size_t{65}, size_t{119},
                     size_t{127}, size_t{128}, size_t{1000}, size_t{300001}}) {
        std::string data(n, 0);
        for (size_t i = 0; i < n; ++i) data[i] = (char)(i * 131 + n);
        std::string path = dir.file("d" + std::to_string(n));
        write_file(path, data);
        uint8_t whole[32];
        sha256(data.data(), n, whole);
        EXPECT_EQ(hex(whole), openssl_digest(path)) << n;
        // Fed in uneven pieces, the same digest.
        Sha256 h;
        sha256_init(&h);
        for (size_t off = 0, step = 1; off < n; off += step, step = step * 3 % 97 + 1)
            sha256_update(&h, data.data() + off, std::min(step, n - off));
        uint8_t pieces[32];
        sha256_final(&h, pieces);
        EXPECT_EQ(hex(pieces), hex(whole)) << n;
    }
}

TEST(Sha256, HmacMatchesOpenssl) {
    TempDir dir;
    std::string path = dir.file("msg");
    std::string msg = "The quick brown fox jumps over the lazy dog";
    write_file(path, msg);
    // Short key, a key of exactly one block, and a key longer than a block (hashed first).
    for (const std::string& key : {std::string("key"), std::string(64, 'k'), std::string(100, 'L')}) {
        uint8_t mac[32];
        hmac_sha256(key.data(), key.size(), msg.data(), msg.size(), mac);
        EXPECT_EQ(hex(mac), openssl_digest(path, key)) << key.size();
    }
}
