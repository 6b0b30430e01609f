// Our SHA-512 against openssl on the same bytes, at every length around the padding edges.
#include <gtest/gtest.h>

#include <string>

#include "base/sha512.h"
#include "support/test_support.h"

TEST(Sha512, MatchesOpensslAcrossBlockBoundaries) {
    TempDir dir;
    std::string script, expected;
    // Lengths around the 111/112/128-byte padding edges, several blocks, and a larger file.
    const size_t lengths[] = {0, 1, 63, 64, 110, 111, 112, 113, 127, 128, 129, 239, 240, 255, 256, 1000, 300001};
    for (size_t n : lengths) {
        std::string data(n, 0);
        for (size_t i = 0; i < n; ++i) data[i] = (char)(i * 131 + n);
        std::string path = dir.file("d" + std::to_string(n));
        write_file(path, data);
        script += "openssl dgst -sha512 -r '" + path + "' | cut -c1-128\n";
        uint8_t d[64];
        sha512(data.data(), n, d);
        for (uint8_t b : d) expected += "0123456789abcdef"[b >> 4], expected += "0123456789abcdef"[b & 15];
        expected += "\n";
    }
    write_file(dir.file("run.sh"), script);
    std::string out;
    ASSERT_EQ(run_command("sh '" + dir.file("run.sh") + "'", &out), 0);
    EXPECT_EQ(out, expected);
}
