// SHA-512 (FIPS 180-4), the hash inside Ed25519 signature checks.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha512 {
    uint64_t state[8];
    uint64_t length;  // bytes hashed so far (the 128-bit length field's upper half stays 0)
    uint8_t block[128];
    size_t used;
};

void sha512_init(Sha512* h);
void sha512_update(Sha512* h, const void* data, size_t n);
void sha512_final(Sha512* h, uint8_t digest[64]);
void sha512(const void* data, size_t n, uint8_t digest[64]);
