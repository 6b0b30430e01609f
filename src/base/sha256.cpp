/*
 * Computes SHA-256 and HMAC-SHA-256 over data handed in pieces of any size. A hash goes through
 * sha256_init, any number of sha256_update calls and one sha256_final, after which the context
 * needs sha256_init again. Whole 64-byte blocks go straight from the caller's data to the block
 * function, and only a remainder waits in the context. That block function sits in one
 * process-wide atomic pointer, picked at start-up from what the CPU offers and replaceable through
 * sha256_use.
 */
#include "base/sha256.h"

#include <atomic>
#include <cstring>

#include "base/sha256_blocks.h"

const uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

namespace {
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into the state. Additions wrap modulo 2^32, as the algorithm requires.
void compress(uint32_t s[8], const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    // Each further word depends on those 2, 7, 15 and 16 places back, so the schedule has to be
    // filled in ascending order.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s[0], b = s[1], c = s[2], d = s[3], e = s[4], f = s[5], g = s[6], h = s[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kSha256K[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The working values are added to the old state, not stored over it; this chains each block to
    // those before it.
    s[0] += a;
    s[1] += b;
    s[2] += c;
    s[3] += d;
    s[4] += e;
    s[5] += f;
    s[6] += g;
    s[7] += h;
}

using BlocksFn = void (*)(uint32_t state[8], const uint8_t* data, size_t blocks);

BlocksFn choose_default() { return sha256_cpu_has_extensions() ? sha256_blocks_cpu : sha256_blocks_portable; }

// Relaxed loads suffice because the pointer publishes no other data, and both functions work on
// the same state layout, so a switch between blocks is harmless.
std::atomic<BlocksFn> g_blocks{choose_default()};
}  // namespace

void sha256_blocks_portable(uint32_t state[8], const uint8_t* data, size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) compress(state, data);
}

bool sha256_use(int impl) {
    if (impl == kSha256CpuExtensions && !sha256_cpu_has_extensions()) return false;
    g_blocks = impl == kSha256CpuExtensions ? sha256_blocks_cpu : sha256_blocks_portable;
    return true;
}

void sha256_init(Sha256* h) {
    static const uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(h->state, kInit, sizeof kInit);
    h->length = 0;
    h->used = 0;
}

void sha256_update(Sha256* h, const void* data, size_t n) {
    const uint8_t* p = (const uint8_t*)data;
    h->length += n;
    if (h->used) {
        // Tops up a partial block first. With 60 bytes waiting and 10 arriving, 4 complete the
        // block and 6 are left over.
        size_t take = 64 - h->used < n ? 64 - h->used : n;
        memcpy(h->block + h->used, p, take);
        h->used += take;
        p += take;
        n -= take;
        // Still short of a block, and all input is consumed; going on would overwrite the waiting
        // bytes from the start of block.
        if (h->used < 64) return;
        g_blocks.load(std::memory_order_relaxed)(h->state, h->block, 1);
        h->used = 0;
    }
    size_t blocks = n / 64;
    if (blocks) g_blocks.load(std::memory_order_relaxed)(h->state, p, blocks);
    p += blocks * 64;
    n -= blocks * 64;
    memcpy(h->block, p, n);
    // Always below 64 here, which leaves sha256_final room for its 0x80 byte.
    h->used = n;
}

void sha256_final(Sha256* h, uint8_t digest[32]) {
    // Taken from length, which counts message bytes only, because the padding below is written
    // directly into block.
    uint64_t bits = h->length * 8;
    h->block[h->used++] = 0x80;
    // The last 8 bytes are reserved for the bit count. A 55-byte message reaches 56 with its 0x80
    // and fits; a 56-byte one reaches 57 and needs an extra block.
    if (h->used > 56) {
        memset(h->block + h->used, 0, 64 - h->used);
        g_blocks.load(std::memory_order_relaxed)(h->state, h->block, 1);
        h->used = 0;
    }
    memset(h->block + h->used, 0, 56 - h->used);
    // Big-endian: a 3-byte message has 24 bits, so block[63] is 0x18 and the seven bytes before it
    // are 0.
    for (int i = 0; i < 8; ++i) h->block[56 + i] = (uint8_t)(bits >> (56 - 8 * i));
    g_blocks.load(std::memory_order_relaxed)(h->state, h->block, 1);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = (uint8_t)(h->state[i] >> 24);
        digest[4 * i + 1] = (uint8_t)(h->state[i] >> 16);
        digest[4 * i + 2] = (uint8_t)(h->state[i] >> 8);
        digest[4 * i + 3] = (uint8_t)h->state[i];
    }
}

void sha256(const void* data, size_t n, uint8_t digest[32]) {
    Sha256 h;
    sha256_init(&h);
    sha256_update(&h, data, n);
    sha256_final(&h, digest);
}

void sha256_hex(const uint8_t digest[32], char out[65]) {
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    out[64] = 0;
}

void hmac_sha256(const void* key, size_t key_len, const void* data, size_t n, uint8_t mac[32]) {
    uint8_t k[64] = {0};
    // A key over 64 bytes is replaced by its 32-byte digest, while one of exactly 64 is used as it
    // is. Shorter results keep the zeros set above as padding.
    if (key_len > 64)
        sha256(key, key_len, k);
    else
        memcpy(k, key, key_len);
    uint8_t pad[64];
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x36;
    Sha256 h;
    sha256_init(&h);
    sha256_update(&h, pad, 64);
    sha256_update(&h, data, n);
    uint8_t inner[32];
    sha256_final(&h, inner);
    for (int i = 0; i < 64; ++i) pad[i] = k[i] ^ 0x5c;
    // The context can be reused for the outer hash only because the inner digest is already saved
    // in inner.
    sha256_init(&h);
    sha256_update(&h, pad, 64);
    sha256_update(&h, inner, 32);
    sha256_final(&h, mac);
}
