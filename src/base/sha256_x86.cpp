// SHA-256 block function on the x86 SHA extensions (SHA-NI), chosen at run time when the CPU has them.
#include "base/sha256_blocks.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

// Requires every instruction set named in the target attribute below: leaf 1 reports SSSE3 and
// SSE4.1 in ECX, leaf 7 reports SHA in EBX. An unsupported leaf counts as no.
bool sha256_cpu_has_extensions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
}

// Four rounds per step; the message schedule runs three steps ahead in W[0..3].
__attribute__((target("sha,sse4.1,ssse3"))) void sha256_blocks_cpu(uint32_t state[8], const uint8_t* data,
                                                                   size_t blocks) {
    // Reverses the bytes in each 32-bit lane, since message words are big-endian.
    const __m128i kByteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&state[0]), 0xB1);     // CDAB
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)&state[4]), 0x1B);  // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);                                      // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);                                           // CDGH

    for (; blocks > 0; --blocks, data += 64) {
        __m128i abef = state0, cdgh = state1;
        __m128i w[4];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            if (i < 4) w[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * i)), kByteSwap);
            __m128i msg = _mm_add_epi32(w[i % 4], _mm_loadu_si128((const __m128i*)&kSha256K[4 * i]));
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            // Finishes the four words of step i + 1. The alignr picks the words 7 places back, and
            // step 14 completes the last group, for step 15.
            if (i >= 3 && i <= 14) {
                __m128i next = _mm_add_epi32(w[(i + 1) % 4], _mm_alignr_epi8(w[i % 4], w[(i + 3) % 4], 4));
                w[(i + 1) % 4] = _mm_sha256msg2_epu32(next, w[i % 4]);
            }
            // The instruction does two rounds with the low two words of msg, so the shuffle brings
            // the upper two down for the second pair.
            state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(msg, 0x0E));
            // Starts the words for step i + 3 in the slot of step i - 1. It must follow the alignr
            // above, which still needs that slot's old words.
            if (i >= 1 && i <= 12) w[(i + 3) % 4] = _mm_sha256msg1_epu32(w[(i + 3) % 4], w[i % 4]);
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
    _mm_storeu_si128((__m128i*)&state[0], state0);
    _mm_storeu_si128((__m128i*)&state[4], state1);
}
#else
// Keeps both selectors in sha256.cpp on the portable function, so the empty one below is not
// installed.
bool sha256_cpu_has_extensions() { return false; }
void sha256_blocks_cpu(uint32_t state[8], const uint8_t* data, size_t blocks) {}
#endif
