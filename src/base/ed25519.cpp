/*
 * Checks an Ed25519 signature by recomputing R from S, the key and the message, and comparing its
 * encoding with the one in the signature. Field arithmetic on limbs carries the point arithmetic,
 * which carries the double scalar multiplication; the hash is reduced modulo L separately, on
 * 64-bit words. Sums, differences and products end with a carry, so that their results can go
 * straight into the next operation. One value can still have several limb forms, so comparison,
 * parity and encoding go through fe_bytes. The curve constants are computed on first use and
 * shared afterwards.
 */
#include "base/ed25519.h"

#include <cstring>

#include "base/sha512.h"

// Field elements modulo p = 2^255 - 19 in five 51-bit limbs, points in extended coordinates
// (X:Y:Z:T with x = X/Z, y = Y/Z, xy = T/Z) on -x^2 + y^2 = 1 + d x^2 y^2.
namespace {
using u128 = unsigned __int128;
constexpr uint64_t kMask = (uint64_t{1} << 51) - 1;

// The value is the sum of v[i] * 2^(51 i). Limbs may slightly exceed 51 bits between operations,
// so two equal values need not have equal limbs.
struct Fe {
    uint64_t v[5];
};
// Keeping z apart puts off the costly inversion until a point is encoded. Code that builds a Point
// must keep t equal to xy/z, because point_add relies on it.
struct Point {
    Fe x, y, z, t;
};

Fe fe_small(uint64_t n) { return Fe{{n, 0, 0, 0, 0}}; }

// What leaves the top limb has weight 2^255 and returns to limb 0 times 19: a lone v[4] = 2^51
// becomes v[0] = 19. Limb 0 is not carried again, so it may end slightly above 51 bits.
void carry(Fe* a) {
    for (int i = 0; i < 4; ++i) {
        a->v[i + 1] += a->v[i] >> 51;
        a->v[i] &= kMask;
    }
    a->v[0] += 19 * (a->v[4] >> 51);
    a->v[4] &= kMask;
}

Fe fe_add(const Fe& a, const Fe& b) {
    Fe r;
    for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
    carry(&r);
    return r;
}

// a + 4p - b, limb by limb, so that no limb goes below zero (inputs are carried: limbs < 2^52).
Fe fe_sub(const Fe& a, const Fe& b) {
    // 4 * (2^51 - 19) for the lowest limb and 4 * (2^51 - 1) for the others, each above the 2^52
    // that bounds a limb of b.
    static const uint64_t kFourP[5] = {0x1fffffffffffb4, 0x1ffffffffffffc, 0x1ffffffffffffc, 0x1ffffffffffffc,
                                       0x1ffffffffffffc};
    Fe r;
    for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + kFourP[i] - b.v[i];
    carry(&r);
    return r;
}

// Schoolbook product: r[k] collects x[i] * y[j] with i + j = k, and those with i + j = k + 5 times
// 19. With limbs below 2^52, 19 * y stays below 2^57 and each sum below 2^112, so neither type
// overflows.
Fe fe_mul(const Fe& a, const Fe& b) {
    const uint64_t* x = a.v;
    const uint64_t* y = b.v;
    // Limbs above the fifth wrap around times 19 (2^255 = 19 modulo p).
    uint64_t y19[5];
    for (int i = 0; i < 5; ++i) y19[i] = 19 * y[i];
    u128 r0 = (u128)x[0] * y[0] + (u128)x[1] * y19[4] + (u128)x[2] * y19[3] + (u128)x[3] * y19[2] + (u128)x[4] * y19[1];
    u128 r1 = (u128)x[0] * y[1] + (u128)x[1] * y[0] + (u128)x[2] * y19[4] + (u128)x[3] * y19[3] + (u128)x[4] * y19[2];
    u128 r2 = (u128)x[0] * y[2] + (u128)x[1] * y[1] + (u128)x[2] * y[0] + (u128)x[3] * y19[4] + (u128)x[4] * y19[3];
    u128 r3 = (u128)x[0] * y[3] + (u128)x[1] * y[2] + (u128)x[2] * y[1] + (u128)x[3] * y[0] + (u128)x[4] * y19[4];
    u128 r4 = (u128)x[0] * y[4] + (u128)x[1] * y[3] + (u128)x[2] * y[2] + (u128)x[3] * y[1] + (u128)x[4] * y[0];
    r1 += (uint64_t)(r0 >> 51);
    r2 += (uint64_t)(r1 >> 51);
    r3 += (uint64_t)(r2 >> 51);
    r4 += (uint64_t)(r3 >> 51);
    Fe r{
        {(uint64_t)r0 & kMask, (uint64_t)r1 & kMask, (uint64_t)r2 & kMask, (uint64_t)r3 & kMask, (uint64_t)r4 & kMask}};
    // r4 has no factor 19 in it, so its carry stays below 2^56 and 19 times that still fits 64
    // bits.
    r.v[0] += 19 * (uint64_t)(r4 >> 51);
    carry(&r);
    return r;
}

Fe fe_sq(const Fe& a) { return fe_mul(a, a); }

// a^e for an exponent of 32 little-endian bytes.
Fe fe_pow(const Fe& a, const uint8_t e[32]) {
    // Square and multiply from the top bit down: for e = 5, binary 101, r goes 1, a, a^2, then a^4
    // * a = a^5. Leading zero bits only square 1.
    Fe r = fe_small(1);
    for (int bit = 255; bit >= 0; --bit) {
        r = fe_sq(r);
        if (e[bit / 8] >> (bit % 8) & 1) r = fe_mul(r, a);
    }
    return r;
}

// The canonical 32 bytes (value below p).
void fe_bytes(const Fe& a, uint8_t out[32]) {
    Fe t = a;
    carry(&t);
    carry(&t);  // now every limb is below 2^51 and the value below 2p
    // Subtract p once when the value is p or more: t + 19 carries out of bit 255 exactly then.
    uint64_t q = (t.v[0] + 19) >> 51;
    for (int i = 1; i < 5; ++i) q = (t.v[i] + q) >> 51;
    // Adding 19 and dropping bit 255 below is the same as subtracting p. For the value p itself q
    // is 1, the sum is 2^255, and the mask leaves 0.
    t.v[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        t.v[i + 1] += t.v[i] >> 51;
        t.v[i] &= kMask;
    }
    t.v[4] &= kMask;
    memset(out, 0, 32);
    for (int bit = 0; bit < 255; ++bit)
        if (t.v[bit / 51] >> (bit % 51) & 1) out[bit / 8] |= (uint8_t)(1 << (bit % 8));
}

// The low 255 bits of 32 little-endian bytes.
Fe fe_from_bytes(const uint8_t in[32]) {
    // Bit 255 is ignored, as a point's encoding keeps the sign of x there. Values of p or more are
    // not refused here; point_decode checks that first.
    Fe r{};
    for (int bit = 0; bit < 255; ++bit)
        if (in[bit / 8] >> (bit % 8) & 1) r.v[bit / 51] |= uint64_t{1} << (bit % 51);
    return r;
}

bool fe_equal(const Fe& a, const Fe& b) {
    uint8_t x[32], y[32];
    fe_bytes(a, x);
    fe_bytes(b, y);
    return memcmp(x, y, 32) == 0;
}

bool fe_is_zero(const Fe& a) { return fe_equal(a, fe_small(0)); }

// Parity serves as the sign of x: p is odd, so x and p - x differ in parity unless x is 0.
bool fe_is_odd(const Fe& a) {
    uint8_t x[32];
    fe_bytes(a, x);
    return x[0] & 1;
}

// Exponents: p - 2 (inversion), (p - 5) / 8 (square roots), (p - 1) / 4 (the root of -1).
const uint8_t kPMinus2[32] = {0xeb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
const uint8_t kRootExp[32] = {0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                              0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f};
const uint8_t kSqrtM1Exp[32] = {0xfb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x1f};
// p and L = 2^252 + 27742317777372353535851937790883648493, little-endian.
const uint8_t kP[32] = {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
const uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
// The base point's encoding: y = 4/5, x even.
const uint8_t kBase[32] = {0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                           0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                           0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66};

// By Fermat's little theorem a^(p-2) is 1/a; for a = 0 the result is 0.
Fe fe_invert(const Fe& a) { return fe_pow(a, kPMinus2); }

// Little-endian 32-byte numbers: a < b.
bool less_than(const uint8_t a[32], const uint8_t b[32]) {
    // The highest differing byte decides. Equal numbers give false, so p and L themselves fail the
    // range checks.
    for (int i = 31; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i];
    return false;
}

struct Curve {
    Fe d, d2, sqrt_m1;
};

const Curve& curve() {
    // A local static is initialised once, even when several threads make the first call together.
    static const Curve c = [] {
        Curve k;
        // d = -121665 / 121666
        k.d = fe_mul(fe_sub(fe_small(0), fe_small(121665)), fe_invert(fe_small(121666)));
        k.d2 = fe_add(k.d, k.d);
        // 2 is not a square modulo p, so 2^((p-1)/2) = -1, and 2^((p-1)/4) is a square root of -1.
        k.sqrt_m1 = fe_pow(fe_small(2), kSqrtM1Exp);
        return k;
    }();
    return c;
}

// RFC 8032 section 5.1.3.
bool point_decode(const uint8_t in[32], Point* out) {
    uint8_t y_bytes[32];
    memcpy(y_bytes, in, 32);
    y_bytes[31] &= 0x7f;
    if (!less_than(y_bytes, kP)) return false;
    const Curve& k = curve();
    Fe one = fe_small(1);
    Fe y = fe_from_bytes(y_bytes);
    Fe yy = fe_sq(y);
    // The curve equation solved for x^2 gives (y^2 - 1) / (d y^2 + 1), that is u / v.
    Fe u = fe_sub(yy, one);
    Fe v = fe_add(fe_mul(k.d, yy), one);
    Fe v3 = fe_mul(fe_sq(v), v);
    Fe v7 = fe_mul(fe_sq(v3), v);
    // One power yields a candidate for the root of u / v without a separate inversion.
    Fe x = fe_mul(fe_mul(u, v3), fe_pow(fe_mul(u, v7), kRootExp));
    Fe vxx = fe_mul(v, fe_sq(x));
    if (!fe_equal(vxx, u)) {
        if (!fe_equal(vxx, fe_sub(fe_small(0), u))) return false;
        // Here v x^2 came out as -u; multiplying x by the root of -1 flips that sign. When it is
        // neither u nor -u, no x belongs to this y.
        x = fe_mul(x, k.sqrt_m1);
    }
    bool negative = in[31] >> 7;
    // Zero has no negative, so accepting the sign bit would give the same point a second encoding.
    if (fe_is_zero(x) && negative) return false;
    if (fe_is_odd(x) != negative) x = fe_sub(fe_small(0), x);
    *out = Point{x, y, one, fe_mul(x, y)};
    return true;
}

void point_encode(const Point& p, uint8_t out[32]) {
    Fe zi = fe_invert(p.z);
    Fe x = fe_mul(p.x, zi);
    fe_bytes(fe_mul(p.y, zi), out);
    // y is below p and leaves bit 255 clear, so the sign of x fits there.
    if (fe_is_odd(x)) out[31] |= 0x80;
}

// RFC 8032 section 5.1.4; complete, so it doubles as well.
Point point_add(const Point& p, const Point& q) {
    // The formulas hold for equal points and for the neutral element too, so double_mult needs no
    // special cases.
    const Curve& k = curve();
    Fe a = fe_mul(fe_sub(p.y, p.x), fe_sub(q.y, q.x));
    Fe b = fe_mul(fe_add(p.y, p.x), fe_add(q.y, q.x));
    Fe c = fe_mul(fe_mul(p.t, k.d2), q.t);
    Fe d = fe_mul(fe_add(p.z, p.z), q.z);
    Fe e = fe_sub(b, a), f = fe_sub(d, c), g = fe_add(d, c), h = fe_add(b, a);
    return Point{fe_mul(e, f), fe_mul(g, h), fe_mul(f, g), fe_mul(e, h)};
}

// t contains x as a factor, so it changes sign as well.
Point point_negate(const Point& p) { return Point{fe_sub(fe_small(0), p.x), p.y, p.z, fe_sub(fe_small(0), p.t)}; }

// [a]P + [b]Q, both scalars 32 little-endian bytes, one doubling per bit.
Point double_mult(const uint8_t a[32], const Point& p, const uint8_t b[32], const Point& q) {
    // Indexed by one bit of a plus twice the same bit of b, so both scalars share the doublings.
    // For a = 1 and b = 3, bit 1 picks Q and bit 0 picks P + Q, giving 2Q + P + Q = P + 3Q.
    const Point table[4] = {Point{fe_small(0), fe_small(1), fe_small(1), fe_small(0)}, p, q, point_add(p, q)};
    Point r = table[0];
    for (int bit = 255; bit >= 0; --bit) {
        r = point_add(r, r);
        int pick = (a[bit / 8] >> (bit % 8) & 1) | (b[bit / 8] >> (bit % 8) & 1) << 1;
        if (pick) r = point_add(r, table[pick]);
    }
    return r;
}

// The 64-byte little-endian number modulo L, one bit at a time (r stays below 2L < 2^254).
void reduce_mod_l(const uint8_t in[64], uint8_t out[32]) {
    uint64_t r[4] = {0, 0, 0, 0}, l[4];
    for (int i = 0; i < 4; ++i) {
        l[i] = 0;
        for (int j = 7; j >= 0; --j) l[i] = l[i] << 8 | kL[8 * i + j];
    }
    for (int bit = 511; bit >= 0; --bit) {
        // r is below L before the shift, so doubling it and adding one bit stays below 2L and a
        // single subtraction is enough.
        for (int i = 3; i > 0; --i) r[i] = r[i] << 1 | r[i - 1] >> 63;
        r[0] = r[0] << 1 | (in[bit / 8] >> (bit % 8) & 1);
        bool ge = true;
        for (int i = 3; i >= 0; --i)
            if (r[i] != l[i]) {
                ge = r[i] > l[i];
                break;
            }
        if (!ge) continue;
        uint64_t borrow = 0;
        for (int i = 0; i < 4; ++i) {
            uint64_t d = r[i] - l[i] - borrow;
            // The second test catches l[i] + borrow wrapping round to 0.
            borrow = (r[i] < l[i] + borrow) || (l[i] + borrow < borrow);
            r[i] = d;
        }
    }
    for (int i = 0; i < 32; ++i) out[i] = (uint8_t)(r[i / 8] >> (8 * (i % 8)));
}
}  // namespace

bool ed25519_verify(const uint8_t signature[64], const void* message, size_t n, const uint8_t public_key[32]) {
    const uint8_t* s = signature + 32;
    // S + L would give the same [S]B, so without this limit one signature could be rewritten into
    // another that also passes.
    if (!less_than(s, kL)) return false;
    Point a, base;
    if (!point_decode(public_key, &a) || !point_decode(kBase, &base)) return false;
    Sha512 h;
    uint8_t digest[64], k[32];
    sha512_init(&h);
    // The order R, key, message is fixed by the standard; any other gives a different k.
    sha512_update(&h, signature, 32);
    sha512_update(&h, public_key, 32);
    sha512_update(&h, message, n);
    sha512_final(&h, digest);
    reduce_mod_l(digest, k);
    // R must be what [S]B - [k]A encodes to; an encoding of R that is not canonical never is.
    uint8_t r[32];
    point_encode(double_mult(s, base, k, point_negate(a)), r);
    return memcmp(r, signature, 32) == 0;
}

bool ed25519_public_key_valid(const uint8_t public_key[32]) {
    Point a;
    return point_decode(public_key, &a);
}
