/*
 * Computes SHA-512 over data that may arrive in pieces. sha512_init must run first, sha512_update
 * may then be called repeatedly, and sha512_final pads the message and writes the digest; sha512
 * does all three for data held in one buffer. State passes between the calls in the Sha512, whose
 * block keeps the bytes that do not yet fill 128. Between calls used stays below 128, because a
 * block is compressed as soon as it is full, and the padding relies on that.
 */
#include "base/sha512.h"

#include <cstring>

namespace {
const uint64_t kK[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Mixes one 128-byte block into s. The block's 16 big-endian words are stretched to 80, 80 rounds
// run on a copy of s, and the copy is added back at the end.
void compress(uint64_t s[8], const uint8_t* p) {
    uint64_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = 0;
        // Built by shifts, so the result does not depend on the machine's byte order or on the
        // alignment of p.
        for (int j = 0; j < 8; ++j) w[i] = w[i] << 8 | p[8 * i + j];
    }
    for (int i = 16; i < 80; ++i) {
        uint64_t s0 = rotr(w[i - 15], 1) ^ rotr(w[i - 15], 8) ^ (w[i - 15] >> 7);
        uint64_t s1 = rotr(w[i - 2], 19) ^ rotr(w[i - 2], 61) ^ (w[i - 2] >> 6);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The working variables a..h as one array: each round shifts them down by one.
    uint64_t v[8];
    memcpy(v, s, sizeof v);
    for (int i = 0; i < 80; ++i) {
        uint64_t t1 =
            v[7] + (rotr(v[4], 14) ^ rotr(v[4], 18) ^ rotr(v[4], 41)) + ((v[4] & v[5]) ^ (~v[4] & v[6])) + kK[i] + w[i];
        uint64_t t2 =
            (rotr(v[0], 28) ^ rotr(v[0], 34) ^ rotr(v[0], 39)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
        // The ranges overlap, hence memmove. The old v[7] drops out here, so t1 and t2 must be
        // computed before the shift.
        memmove(v + 1, v, 7 * sizeof *v);
        v[4] += t1;  // the old d, now in e's place
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) s[i] += v[i];
}
}  // namespace

void sha512_init(Sha512* h) {
    static const uint64_t kInit[8] = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
                                      0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
    memcpy(h->state, kInit, sizeof kInit);
    h->length = 0;
    h->used = 0;
}

void sha512_update(Sha512* h, const void* data, size_t n) {
    const uint8_t* p = (const uint8_t*)data;
    h->length += n;
    while (n > 0) {
        size_t take = 128 - h->used < n ? 128 - h->used : n;
        // The direct path needs an empty buffer: with bytes pending, skipping it would hash the
        // input out of order.
        if (h->used == 0 && n >= 128) {
            compress(h->state, p);  // whole blocks straight from the caller's bytes
            take = 128;
        } else {
            memcpy(h->block + h->used, p, take);
            h->used += take;
            if (h->used == 128) {
                compress(h->state, h->block);
                h->used = 0;
            }
        }
        p += take;
        n -= take;
    }
}

void sha512_final(Sha512* h, uint8_t digest[64]) {
    uint64_t bits = h->length * 8;
    h->block[h->used++] = 0x80;
    // The length field starts at byte 112, so a longer tail needs a block more. A 111-byte message
    // gives used = 112 and fits in one block; 112 bytes give 113, so this block is zero-filled and
    // compressed and the length goes into a second one.
    if (h->used > 112) {
        memset(h->block + h->used, 0, 128 - h->used);
        compress(h->state, h->block);
        h->used = 0;
    }
    // Zeroes up to byte 120, which includes the upper half of the 128-bit length.
    memset(h->block + h->used, 0, 120 - h->used);
    for (int i = 0; i < 8; ++i) h->block[120 + i] = (uint8_t)(bits >> (56 - 8 * i));
    // The state is now past the padding, so h needs sha512_init before it hashes another message.
    compress(h->state, h->block);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) digest[8 * i + j] = (uint8_t)(h->state[i] >> (56 - 8 * j));
}

void sha512(const void* data, size_t n, uint8_t digest[64]) {
    Sha512 h;
    sha512_init(&h);
    sha512_update(&h, data, n);
    sha512_final(&h, digest);
}
