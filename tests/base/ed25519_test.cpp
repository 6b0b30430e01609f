// Ed25519 verification on the test vectors of RFC 8032 (section 7.1), every one-bit change of
// signature, message and key refused, and the encodings the RFC's decoding refuses. Runs on every
// system; ed25519_posix_test.cpp checks thousands of signatures made by openssl.
#include "base/ed25519.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Two digits make one byte, so "af82" becomes 0xaf, 0x82. A single digit left at the end is
// dropped, and std::stoi throws if a pair does not start with a hex digit.
std::string unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

// Only the message travels with its length. The signature must hold 64 bytes and the key 32,
// because they are passed as bare pointers.
bool verify(const std::string& signature, const std::string& message, const std::string& key) {
    return ed25519_verify((const uint8_t*)signature.data(), message.data(), message.size(), (const uint8_t*)key.data());
}

// All three values are hex text and go through unhex before use; an empty message is allowed.
struct Vector {
    const char* name;
    const char* key;
    const char* message;
    const char* signature;
};
// Later tests pick entries 0 and 3 by index, and the S + L case counts on entry 0 having an empty
// message, so new vectors belong at the end.
const Vector kVectors[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
     "655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
     "c027beceea1ec40a"},
    {"TEST SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
     "a"
     "9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17a"
     "d9bef1177331a704"},
};

// Bit `bit` of `bytes` flipped.
std::string flipped(std::string bytes, size_t bit) {
    // Bits count from the lowest bit of the first byte: bit 10 is in byte 1 with mask 4. The
    // string is taken by value, so the caller's bytes stay as they were.
    bytes[bit / 8] ^= (char)(1 << (bit % 8));
    return bytes;
}
}  // namespace

TEST(Ed25519, Rfc8032VectorsVerify) {
    for (const Vector& v : kVectors) EXPECT_TRUE(verify(unhex(v.signature), unhex(v.message), unhex(v.key))) << v.name;
}

// For each vector this tries 512 signature bits, 256 key bits and 8 bits per message byte. TEST 1
// has no message bits, so its middle loop does not run.
TEST(Ed25519, EveryOneBitChangeIsRefused) {
    for (const Vector& v : kVectors) {
        const std::string sig = unhex(v.signature), msg = unhex(v.message), key = unhex(v.key);
        for (size_t bit = 0; bit < 8 * sig.size(); ++bit)
            EXPECT_FALSE(verify(flipped(sig, bit), msg, key)) << v.name << " signature bit " << bit;
        for (size_t bit = 0; bit < 8 * msg.size(); ++bit)
            EXPECT_FALSE(verify(sig, flipped(msg, bit), key)) << v.name << " message bit " << bit;
        for (size_t bit = 0; bit < 8 * key.size(); ++bit)
            EXPECT_FALSE(verify(sig, msg, flipped(key, bit))) << v.name << " key bit " << bit;
        // The added byte is zero, so a message length that was ignored or taken from a terminator
        // would show up here.
        EXPECT_FALSE(verify(sig, msg + '\0', key)) << v.name << " one byte more";
        // An empty message cannot be shortened: substr(1) on it would throw.
        if (!msg.empty()) {
            EXPECT_FALSE(verify(sig, msg.substr(1), key)) << v.name << " one byte less";
        }
    }
}

// What RFC 8032's decoding refuses, beside forms it accepts, so that each refusal shows the rule.
TEST(Ed25519, EncodingsTheRfcRefuses) {
    const std::string zero(32, '\0');
    // The point (0, 1) as key, R the base point and S = 1: [1]B - [k](0, 1) = B for any message.
    const std::string identity = unhex("01") + std::string(31, '\0');
    const std::string base_r = unhex("5866666666666666666666666666666666666666666666666666666666666666");
    // Numbers are stored lowest byte first, so a 1 followed by 31 zero bytes is the number 1.
    const std::string s_one = unhex("01") + std::string(31, '\0');
    // S + L of TEST 1: the same value modulo L, written as L or more.
    const std::string l = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    const std::string test1 = unhex(kVectors[0].signature);
    // Starts as a copy so that R, the first 32 bytes, stays that of TEST 1; the loop replaces S
    // alone.
    std::string s_plus_l = test1;
    // Adds from the lowest byte up. The first step is 0x5f + 0xed = 0x14c, which stores 0x4c and
    // carries 1. The top bytes are 0x0b and 0x10, so the sum still fits in 32 bytes.
    for (int i = 0, carry = 0; i < 32; ++i) {
        // The casts to uint8_t matter where char is signed: without them bytes from 0x80 up would
        // be added as negative numbers.
        int sum = (uint8_t)test1[32 + i] + (uint8_t)l[i] + carry;
        s_plus_l[32 + i] = (char)sum;
        carry = sum >> 8;
    }
    // The valid rows are the controls. The first accepts the same R and S that the bad keys are
    // tried with, so those refusals come from the key's encoding. S + L differs from the valid
    // TEST 1 row by L alone, so only a range check on S can refuse it.
    struct Case {
        const char* what;
        std::string key, message, signature;
        bool valid;
    } cases[] = {
        {"(0, 1) as key, canonical", identity, "any", base_r + s_one, true},
        {"(0, 1) with y written as p + 1", unhex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
         "any", base_r + s_one, false},
        {"(0, 1) with x = 0 marked negative", unhex("01") + std::string(30, '\0') + unhex("80"), "any", base_r + s_one,
         false},
        {"y = 2 has no x on the curve", unhex("02") + std::string(31, '\0'), "any", base_r + s_one, false},
        {"y = 7 has no x on the curve", unhex("07") + std::string(31, '\0'), "any", base_r + s_one, false},
        {"R with y = 2 is no point", identity, "any", unhex("02") + std::string(31, '\0') + s_one, false},
        {"S + L", unhex(kVectors[0].key), "", s_plus_l, false},
        {"S = L", identity, "any", base_r + l, false},
        {"S all ones", identity, "any", base_r + std::string(32, '\xff'), false},
        {"TEST 1 as it stands", unhex(kVectors[0].key), "", test1, true},
        // Every byte of R counts: the same point but for its sign of x.
        {"R = B with x marked negative", identity, "any", base_r.substr(0, 31) + "\xe6" + s_one, false},
    };
    for (const Case& c : cases) EXPECT_EQ(verify(c.signature, c.message, c.key), c.valid) << c.what;
}

// Here the key is judged alone, without a signature. Writing y as p or p + 1 is refused although
// it equals 0 or 1 modulo p, because a coordinate must be written in its reduced form.
TEST(Ed25519, PublicKeysThatArePoints) {
    struct Case {
        std::string key;
        bool valid;
    } cases[] = {
        {unhex(kVectors[0].key), true},
        {unhex(kVectors[3].key), true},
        {unhex("01") + std::string(31, '\0'), true},  // (0, 1)
        {unhex("03") + std::string(31, '\0'), true},  // y = 3, 4, 5 have an x; 2, 7, 8, 11 have none
        {unhex("04") + std::string(31, '\0'), true},
        {unhex("05") + std::string(31, '\0'), true},
        {unhex("02") + std::string(31, '\0'), false},
        {unhex("07") + std::string(31, '\0'), false},
        {unhex("08") + std::string(31, '\0'), false},
        {unhex("0b") + std::string(31, '\0'), false},
        {unhex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), false},  // y = p + 1
        {unhex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), false},  // y = p
        {unhex("01") + std::string(30, '\0') + unhex("80"), false},                          // x = 0 marked negative
    };
    // A failing row is named by its first byte in decimal: 238 is the key that starts with ee,
    // while 1 can be either of two rows.
    for (const Case& c : cases)
        EXPECT_EQ(ed25519_public_key_valid((const uint8_t*)c.key.data()), c.valid) << (int)(uint8_t)c.key[0];
}
