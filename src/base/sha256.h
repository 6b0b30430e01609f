// SHA-256 (FIPS 180-4) and HMAC-SHA-256, for download checks and the sealed token.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha256 {
    uint32_t state[8];
    uint64_t length;  // bytes hashed so far
    uint8_t block[64];
    size_t used;
};

void sha256_init(Sha256* h);
void sha256_update(Sha256* h, const void* data, size_t n);
void sha256_final(Sha256* h, uint8_t digest[32]);
void sha256(const void* data, size_t n, uint8_t digest[32]);
// Lower-case hex of a digest into out[65].
void sha256_hex(const uint8_t digest[32], char out[65]);
// The block function: the CPU's SHA extensions when it has them (the default), else portable code.
enum Sha256Impl : int { kSha256Portable = 0, kSha256CpuExtensions = 1 };
// Chooses the implementation for the whole process (tests and benchmarks compare both).
// False, and no change, when the CPU lacks the extensions.
bool sha256_use(int impl);
void hmac_sha256(const void* key, size_t key_len, const void* data, size_t n, uint8_t mac[32]);
