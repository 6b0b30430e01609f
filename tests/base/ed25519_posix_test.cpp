// Ed25519 verification against openssl: random keys sign random messages through the openssl
// command; every signature verifies, and a signature, message or key with one random bit changed
// is refused.
#include "base/ed25519.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {
constexpr int kKeys = 500;
constexpr int kMessagesPerKey = 4;  // 2000 signatures in all

// An Ed25519 private key in DER (PKCS #8) around a 32-byte seed, as openssl reads it.
std::string private_key_der(const std::string& seed) {
    static const unsigned char kPrefix[] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                            0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};
    return std::string((const char*)kPrefix, sizeof kPrefix) + seed;
}

std::string random_bytes(std::mt19937_64& rng, size_t n) {
    std::string out(n, 0);
    for (char& c : out) c = (char)(rng() & 0xff);
    return out;
}

std::string flipped(std::string bytes, size_t bit) {
    bytes[bit / 8] ^= (char)(1 << (bit % 8));
    return bytes;
}

bool verify(const std::string& signature, const std::string& message, const std::string& key) {
    return ed25519_verify((const uint8_t*)signature.data(), message.data(), message.size(), (const uint8_t*)key.data());
}
}  // namespace

TEST(Ed25519, VerifiesThousandsOfOpensslSignaturesAndRefusesEveryChangedOne) {
    const uint64_t seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937_64 rng(seed);
    TempDir dir;
    std::string jobs;
    std::vector<std::string> messages;
    for (int k = 0; k < kKeys; ++k) {
        const std::string key = dir.file("k" + std::to_string(k));
        write_file(key + ".der", private_key_der(random_bytes(rng, 32)));
        jobs += "openssl pkey -inform DER -in " + key + ".der -pubout -outform DER -out " + key + ".pub\n";
        for (int m = 0; m < kMessagesPerKey; ++m) {
            const std::string name = key + "m" + std::to_string(m);
            // Lengths from 1 to 600 bytes, across the hash's 128-byte blocks (openssl 3.0 cannot
            // sign an empty message from a file; RFC 8032's TEST 1 is one).
            messages.push_back(random_bytes(rng, 1 + rng() % 600));
            write_file(name, messages.back());
            jobs += "openssl pkeyutl -sign -rawin -keyform DER -inkey " + key + ".der -in " + name + " -out " + name +
                    ".sig\n";
        }
    }
    write_file(dir.file("jobs"), jobs);
    std::string out;
    ASSERT_EQ(run_command("xargs -d '\\n' -P 4 -n 1 sh -c <'" + dir.file("jobs") + "' 2>&1", &out), 0) << out;

    int verified = 0;
    for (int k = 0; k < kKeys; ++k) {
        const std::string key = dir.file("k" + std::to_string(k));
        const std::string der = read_file(key + ".pub");
        ASSERT_EQ(der.size(), 44u) << key;
        const std::string pub = der.substr(12);  // behind the algorithm and length bytes
        for (int m = 0; m < kMessagesPerKey; ++m) {
            const std::string& msg = messages[(size_t)(k * kMessagesPerKey + m)];
            const std::string sig = read_file(key + "m" + std::to_string(m) + ".sig");
            ASSERT_EQ(sig.size(), 64u);
            EXPECT_TRUE(verify(sig, msg, pub)) << "key " << k << " message " << m;
            verified += verify(sig, msg, pub);
            EXPECT_FALSE(verify(flipped(sig, rng() % 512), msg, pub)) << "key " << k << " message " << m;
            EXPECT_FALSE(verify(sig, flipped(msg, rng() % (8 * msg.size())), pub)) << "key " << k << " message " << m;
            EXPECT_FALSE(verify(sig, msg, flipped(pub, rng() % 256))) << "key " << k << " message " << m;
        }
    }
    EXPECT_EQ(verified, kKeys * kMessagesPerKey);
}
