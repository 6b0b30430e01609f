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

size_t text_utf8_char_length(const char* s, size_t n) {
    const unsigned char* p = (const unsigned char*)s;
    if (n == 0) return 0;
    if (p[0] < 0x80) return 1;
    // Each lead byte gives the length and the range its second byte must fall in; that range is
    // what rules out overlong forms, surrogates and values beyond U+10FFFF.
    struct Lead {
        unsigned char first, last, length, second_lo, second_hi;
    };
    static constexpr Lead kLeads[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
        {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
        {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    for (const Lead& lead : kLeads) {
        if (p[0] < lead.first || p[0] > lead.last) continue;
        if (n < lead.length || p[1] < lead.second_lo || p[1] > lead.second_hi) return 0;
        for (size_t i = 2; i < lead.length; ++i)
            if ((p[i] & 0xC0) != 0x80) return 0;
        return lead.length;
    }
    return 0;
}
