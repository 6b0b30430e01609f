// Our SHA-512 on the published test vectors (FIPS 180-4 examples), on every system, whole and fed
// in uneven pieces; sha512_posix_test.cpp compares it with openssl on many more lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/sha512.h"

namespace {
// Writes two lowercase digits per byte, high half first, so 0xcf becomes "cf" and a byte below 16
// keeps its leading zero.
std::string hex(const uint8_t* d, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) out += {kHex[d[i] >> 4], kHex[d[i] & 15]};
    return out;
}
}  // namespace

TEST(Sha512, PublishedVectorsWholeAndInPieces) {
    struct Case {
        std::string input;
        // Adjacent literals join into one string of 128 lowercase digits, the form hex() gives for
        // 64 bytes.
        const char* digest;
    } cases[] = {
        {"",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417"
         "a81"
         "a538327af927da3e"},
        {"abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "80e"
         "2a9ac94fa54ca49f"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "s"
         "tu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2"
         "654"
         "5e96e55b874be909"},
        {std::string(1000000, 'a'),
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49a"
         "a2e"
         "4eadb217ad8cc09b"},
    };
    for (const Case& c : cases) {
        uint8_t d[64];
        sha512(c.input.data(), c.input.size(), d);
        EXPECT_EQ(hex(d, 64), c.digest) << c.input.size() << " bytes";
        Sha512 h;
        sha512_init(&h);
        // The old step moves off before the next one is computed: 1, 6, 31, 156, 179 and so on.
        // The + 1 keeps a step from being 0, which would loop forever. "abc" goes in as 1 and then
        // 2 bytes, min() cutting the 6; the empty input gets no update at all.
        for (size_t off = 0, step = 1; off < c.input.size(); off += step, step = step * 5 % 301 + 1)
            sha512_update(&h, c.input.data() + off, std::min(step, c.input.size() - off));
        // This overwrites d, so the whole-input digest has to be compared before it.
        sha512_final(&h, d);
        EXPECT_EQ(hex(d, 64), c.digest) << c.input.size() << " bytes in pieces";
    }
}
