/*
 * Copies text into bounded buffers and counts its characters, treating a null source as empty.
 */
#include "base/text_utf8.h"

#include <cstring>

size_t text_copy(char* dst, size_t cap, const char* src) {
    if (!dst || cap == 0) return 0;
    size_t n = 0;
    if (src) {
        while (n + 1 < cap && src[n]) ++n;
        memcpy(dst, src, n);
    }
    dst[n] = 0;
    return n;
}

size_t text_copy_whole(char* dst, size_t cap, const char* src) {
    // With cap 5, "ab" plus a three-byte character is first cut to 4 bytes; src[4] is a
    // continuation byte, so the length drops to 2.
    size_t n = text_copy(dst, cap, src);
    // When the cut fell inside a character, back up to that character's lead byte.
    if (src && ((unsigned char)src[n] & 0xC0) == 0x80) {
        while (n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80) --n;
        dst[n] = 0;
    }
    return n;
}

size_t text_count_chars(const char* s) {
    size_t count = 0;
    for (; s && *s; ++s)
        if (((unsigned char)*s & 0xC0) != 0x80) ++count;
    return count;
}
