/*
 * Builds from a catalogue item the exact text its signature covers, then checks that signature
 * with the key in the update record. The tests run in order, ending with Ed25519, and the first to
 * fail names the reason. update_init must have stored the key beforehand.
 */
#include "update/update_sign.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "base/ed25519.h"

namespace {
constexpr size_t kMessageCap = 1024;  // the fields' capacities and their names fit

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool has_control(const char* text) {
    for (const char* p = text; *p; ++p)
        if ((unsigned char)*p < 0x20 || *p == 0x7f) return true;
    return false;
}
}  // namespace

size_t update_sign_message(const ResourceItem* item, char* out, size_t cap) {
    const char* fields[] = {item->kind, item->platform, item->path, item->sha256, item->version};
    // A line feed inside a field could pose as another line of the message, as in a path holding
    // "a\nsize=5", so such fields are refused before formatting.
    for (const char* f : fields)
        if (has_control(f)) return 0;
    int n = snprintf(out, cap,
                     "tarnquil-update-item 1\nkind=%s\nplatform=%s\npath=%s\nsize=%" PRIu64 "\nsha256=%s\nversion=%s\n",
                     item->kind, item->platform, item->path, item->size, item->sha256, item->version);
    // snprintf returns the length it needed, so a result of cap or more means the text was cut.
    return n > 0 && (size_t)n < cap ? (size_t)n : 0;
}

bool update_sign_hex(const char* hex, uint8_t* out, size_t n) {
    if (strlen(hex) != 2 * n) return false;
    for (size_t i = 0; i < n; ++i) {
        int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The digits "3f" give 3 << 4 | 15 = 63. A bad digit further on returns false with the
        // earlier bytes already written.
        out[i] = (uint8_t)(hi << 4 | lo);
    }
    return true;
}

bool update_sign_key_from_hex(const char* hex, uint8_t key[32]) {
    return update_sign_hex(hex, key, 32) && ed25519_public_key_valid(key);
}

const char* update_sign_refusal(const ResourceItem* item) {
    const UpdateState* s = update_state();
    if (!s->sign_key_set) return "程序未内置签名公钥";
    if (!item->signature[0]) return "条目没有签名";
    uint8_t signature[64];
    if (!update_sign_hex(item->signature, signature, sizeof signature)) return "签名格式错误";
    char message[kMessageCap];
    size_t n = update_sign_message(item, message, sizeof message);
    if (n == 0) return "条目含控制字符";
    if (!ed25519_verify(signature, message, n, s->sign_key)) return "签名与条目不符";
    return nullptr;
}
