// Where the system protects data for its user (Windows' DPAPI), the stored form is base64 of what
// it made. Elsewhere the sealed form is "tqp1:" + base64(nonce[12] | token XOR keystream | tag[16]):
// keystream block i = SHA-256(key | nonce | i), tag = HMAC-SHA-256(key, nonce | ciphertext) cut
// to 16 bytes, and the 32-byte key lives in a file readable only by the user.
#include "base/config_token.h"

#include <cstdio>
#include <cstring>

#include "base/engine_error.h"
#include "base/sha256.h"
#include "base/text_utf8.h"
#include "platform/platform.h"

namespace {
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
// One byte less than update_token in AppConfig, which leaves that field room for its NUL.
constexpr size_t kMaxToken = 127;
// Base64 turns four characters into three bytes, so 1024 stored characters decode to at most 768.
constexpr size_t kTokenBlobCap = kTokenStoredCap / 4 * 3;  // decoded base64 of a stored value
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool key_path(char* out, size_t cap) {
    char dir[900];
    if (plat_user_data_dir(dir, sizeof dir) != 0) return false;
    int n = snprintf(out, cap, "%s/token.key", dir);
    return n >= 0 && (size_t)n < cap;
}

// A file of any size other than 32 bytes counts as no key, so a half-written one is never used.
bool read_key(const char* path, uint8_t key[kKeyBytes]) {
    FileBytes f;
    if (plat_file_read_all(path, 4096, &f) != kReadOk) return false;
    bool whole = f.size == kKeyBytes;
    if (whole) memcpy(key, f.data, kKeyBytes);
    plat_file_free(&f);
    return whole;
}

// Reads the user's key; creates it when `create` and none exists yet. True when there is one.
bool user_key(uint8_t key[kKeyBytes], bool create) {
    char path[1024];
    if (!key_path(path, sizeof path)) return false;
    if (read_key(path, key)) return true;
    // A key file that exists but could not be read is left alone: replacing it would make every
    // token sealed under it impossible to open.
    if (!create || plat_file_exists(path)) return false;
    if (plat_random_bytes(key, kKeyBytes) != 0) return false;
    if (plat_file_create_private(path, key, kKeyBytes) == 0) return true;
    // The file's key overwrites the random one just made, so both writers end up sealing with the
    // same key.
    return read_key(path, key);  // another writer made it first
}

// XOR undoes itself, so sealing and opening both use this function. Each 32-byte stretch has its
// own hash block: a 40-byte token takes all of block 0 and the first 8 bytes of block 1.
void keystream_xor(const uint8_t* key, const uint8_t* nonce, const uint8_t* in, uint8_t* out, size_t n) {
    for (size_t off = 0; off < n; off += 32) {
        uint8_t seed[kKeyBytes + kNonceBytes + 4];
        memcpy(seed, key, kKeyBytes);
        memcpy(seed + kKeyBytes, nonce, kNonceBytes);
        uint32_t block = (uint32_t)(off / 32);
        // The block number is written high byte first. It is part of the stored format, so a
        // change of order would break opening from the second block on.
        for (int i = 0; i < 4; ++i) seed[kKeyBytes + kNonceBytes + i] = (uint8_t)(block >> (24 - 8 * i));
        uint8_t ks[32];
        sha256(seed, sizeof seed, ks);
        for (size_t i = 0; i < 32 && off + i < n; ++i) out[off + i] = in[off + i] ^ ks[i];
    }
}

// Yields all 32 bytes of the HMAC; the callers use the first kTagBytes.
void tag_of(const uint8_t* key, const uint8_t* body, size_t n, uint8_t tag[32]) {
    hmac_sha256(key, kKeyBytes, body, n, tag);
}

// Writes (n + 2) / 3 * 4 characters and a NUL without checking room, so callers must compare that
// size with their buffer first.
size_t b64_encode(const uint8_t* in, size_t n, char* out) {
    size_t o = 0;
    for (size_t i = 0; i < n; i += 3) {
        // Missing bytes of the last group count as zero: the single byte 0x41 gives v = 0x410000,
        // indexes 16 and 16, and so "QQ==".
        uint32_t v = (uint32_t)in[i] << 16 | (i + 1 < n ? (uint32_t)in[i + 1] << 8 : 0) | (i + 2 < n ? in[i + 2] : 0);
        out[o++] = kB64[v >> 18 & 63];
        out[o++] = kB64[v >> 12 & 63];
        out[o++] = i + 1 < n ? kB64[v >> 6 & 63] : '=';
        out[o++] = i + 2 < n ? kB64[v & 63] : '=';
    }
    out[o] = 0;
    return o;
}

// Decodes strict base64; returns the byte count or -1.
long b64_decode(const char* in, uint8_t* out, size_t cap) {
    size_t len = strlen(in);
    if (len % 4 != 0) return -1;
    size_t o = 0;
    for (size_t i = 0; i < len; i += 4) {
        uint32_t v = 0;
        int pad = 0;
        for (int j = 0; j < 4; ++j) {
            char c = in[i + j];
            // strchr also matches the terminating NUL of the alphabet, hence the test of c.
            const char* hit = c ? strchr(kB64, c) : nullptr;
            // Padding is taken only in the last two places of the last group, and no letter may
            // follow it: "QQ=A" is refused.
            if (c == '=' && i + 4 == len && j >= 2) {
                ++pad;
                v <<= 6;
            } else if (hit && !pad) {
                v = v << 6 | (uint32_t)(hit - kB64);
            } else {
                return -1;
            }
        }
        // Each padding sign removes one byte: "QQ==" has two, so only the top byte of v is
        // written.
        for (int j = 0; j < 3 - pad; ++j) {
            if (o >= cap) return -1;
            out[o++] = (uint8_t)(v >> (16 - 8 * j));
        }
    }
    return (long)o;
}

// A value without the seal prefix: what the system protected, when it opens or is protected data
// of another user or machine; else a plain token.
int unprotect_or_plain(const char* stored, char* out, size_t cap) {
    uint8_t blob[kTokenBlobCap];
    long n = b64_decode(stored, blob, sizeof blob);
    // A plain token can happen to be valid base64, so decoding proves nothing yet; the platform's
    // answer decides. An empty value decodes to 0 bytes and is taken as plain.
    if (n > 0) {
        uint8_t plain[kTokenStoredCap];
        size_t plain_n = 0;
        int r = plat_unprotect(blob, (size_t)n, plain, sizeof plain, &plain_n);
        // A NUL inside would cut the token short as a C string, and plain_n must stay below cap to
        // leave room for the terminator.
        if (r == kPlatOk && plain_n < cap && memchr(plain, 0, plain_n) == nullptr) {
            memcpy(out, plain, plain_n);
            out[plain_n] = 0;
            return kTokenOpened;
        }
        // The data was protected but yields no usable token, so the caller gets an empty string
        // rather than the blob's text.
        if (r == kPlatOk || r == kPlatFailed) {
            if (cap) out[0] = 0;
            return kTokenUnreadable;
        }
    }
    text_copy(out, cap, stored);
    return kTokenPlain;
}
}  // namespace

int token_seal(const char* token, char* out, size_t cap) {
    if (cap) out[0] = 0;
    uint8_t key[kKeyBytes];
    size_t n = strlen(token);
    if (n > kMaxToken) n = kMaxToken;
    uint8_t blob[kTokenBlobCap];
    size_t blob_n = 0;
    int prot = plat_protect(token, n, blob, sizeof blob, &blob_n);
    // Only a system without protection goes on to the key file. A failed protection ends here
    // instead of changing to the other format.
    if (prot != kPlatNoProtection) {
        if (prot != kPlatOk || (blob_n + 2) / 3 * 4 + 1 > cap) return kErrUnavailable;
        b64_encode(blob, blob_n, out);
        return kOk;
    }
    if (!user_key(key, true)) return kErrUnavailable;
    uint8_t body[kNonceBytes + kMaxToken + kTagBytes];
    // Each seal needs a new nonce. The same key and nonce would repeat the keystream, and XORing
    // two stored values would then give the XOR of their tokens.
    if (plat_random_bytes(body, kNonceBytes) != 0) return kErrUnavailable;
    keystream_xor(key, body, (const uint8_t*)token, body + kNonceBytes, n);
    uint8_t tag[32];
    tag_of(key, body, kNonceBytes + n, tag);
    memcpy(body + kNonceBytes + n, tag, kTagBytes);
    size_t total = kNonceBytes + n + kTagBytes;
    size_t prefix = strlen(kTokenSealPrefix);
    // The longest token gives 12 + 127 + 16 = 155 bytes, 208 base64 characters, and 214 with
    // prefix and NUL. Nothing has been written to out yet, so it is still empty on failure.
    if (prefix + (total + 2) / 3 * 4 + 1 > cap) return kErrUnavailable;
    memcpy(out, kTokenSealPrefix, prefix);
    b64_encode(body, total, out + prefix);
    return kOk;
}

int token_unseal(const char* stored, char* out, size_t cap) {
    size_t prefix = strlen(kTokenSealPrefix);
    uint8_t body[kTokenStoredCap];
    uint8_t key[kKeyBytes];
    if (strncmp(stored, kTokenSealPrefix, prefix) != 0) return unprotect_or_plain(stored, out, cap);
    long n = b64_decode(stored + prefix, body, sizeof body);
    // The smallest body is 28 bytes, a nonce and a tag around an empty token. No key is created
    // here, since a new one could not open an old value.
    if (n >= (long)(kNonceBytes + kTagBytes) && user_key(key, false)) {
        size_t ct = (size_t)n - kNonceBytes - kTagBytes;
        uint8_t tag[32];
        tag_of(key, body, kNonceBytes + ct, tag);
        uint8_t diff = 0;
        // Differences are gathered over all 16 bytes, so the time taken does not tell where the
        // first one is. The tag is checked before anything is decrypted.
        for (size_t i = 0; i < kTagBytes; ++i) diff |= tag[i] ^ body[kNonceBytes + ct + i];
        if (diff == 0 && ct < cap) {
            uint8_t plain[kTokenStoredCap];
            keystream_xor(key, body, body + kNonceBytes, plain, ct);
            if (memchr(plain, 0, ct) == nullptr) {
                memcpy(out, plain, ct);
                out[ct] = 0;
                return kTokenOpened;
            }
        }
    }
    if (cap) out[0] = 0;
    return kTokenUnreadable;
}
