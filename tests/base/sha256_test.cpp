// Our SHA-256 and HMAC-SHA-256 on the published test vectors (FIPS 180-4 examples, RFC 4231),
// on every system; sha256_posix_test.cpp compares them with openssl on many more inputs.
#include <gtest/gtest.h>

#include <string>

#include "base/sha256.h"

TEST(Sha256, PublishedVectorsWithEveryBlockFunction) {
    const std::string million(1000000, 'a');
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (int impl : {kSha256Portable, kSha256CpuExtensions}) {
        if (!sha256_use(impl)) continue;  // this CPU has no SHA extensions
        for (const Case& c : cases) {
            uint8_t d[32];
            char hex[65];
            sha256(c.input.data(), c.input.size(), d);
            sha256_hex(d, hex);
            EXPECT_STREQ(hex, c.digest) << impl << " on " << c.input.size() << " bytes";
        }
    }
    if (!sha256_use(kSha256CpuExtensions)) sha256_use(kSha256Portable);
}

TEST(Sha256, HmacRfc4231Case2) {
    const std::string key = "Jefe", data = "what do ya want for nothing?";
    uint8_t mac[32];
    char hex[65];
    hmac_sha256(key.data(), key.size(), data.data(), data.size(), mac);
    sha256_hex(mac, hex);
    EXPECT_STREQ(hex, "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}
