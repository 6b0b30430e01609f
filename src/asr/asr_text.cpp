/*
 * Works on UTF-8 bytes without decoding them: only ASCII letters change case, and scoring skips
 * continuation bytes to count characters. No state is kept between calls, so the caller supplies
 * both scores to the pick.
 */
#include "asr/asr_text.h"

#include <cstring>

#include "base/text_utf8.h"

namespace {
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool ends_lone_i(char c) { return c == 0 || c == ' ' || c == '!' || c == '\'' || c == ',' || c == '.' || c == '?'; }
}  // namespace

float text_score(const char* text) {
    bool seen[256] = {};
    int n = 0, distinct = 0;
    for (const unsigned char* p = (const unsigned char*)text; p && *p; ++p) {
        if (is_continuation(*p)) continue;
        ++n;
        if (!seen[*p]) {
            seen[*p] = true;
            ++distinct;
        }
    }
    if (n == 0) return 0.0f;
    float length = n < 14 ? (float)n / 14.0f : 1.0f;
    // Ten different letters give 0.45 + 10/14 * 0.55, about 0.84; one letter repeated 20 times
    // gives about 0.57, so repetitive output ranks lower.
    return (float)distinct / (float)n * 0.45f + length * 0.55f;
}

void asr_clean_text(const char* raw, char* out, size_t cap) {
    if (!raw) raw = "";
    while (*raw == ' ') ++raw;
    size_t n = text_copy(out, cap, raw);
    while (n > 0 && (out[n - 1] == '\n' || out[n - 1] == '\r' || out[n - 1] == ' ')) out[--n] = 0;
}

void asr_normalize_caps(char* text) {
    int letters = 0, upper = 0;
    for (const char* p = text; *p; ++p) {
        if (is_upper(*p)) ++upper;
        if (is_upper(*p) || is_lower(*p)) ++letters;
    }
    // Integer test for a 90 % share: 9 capitals in 10 letters are recased, 8 in 10 are not.
    if (letters < 2 || upper * 10 < letters * 9) return;
    for (char* p = text; *p; ++p)
        if (is_upper(*p)) *p = (char)(*p - 'A' + 'a');
    bool capitalise = true;
    for (char* p = text; *p; ++p) {
        if (capitalise) {
            if (is_lower(*p)) {
                *p = (char)(*p - 'a' + 'A');
                capitalise = false;
            } else if (*p != ' ' && *p != '"' && *p != '\'') {
                capitalise = false;
            }
        }
        if (*p == '.' || *p == '!' || *p == '?') capitalise = true;
        // Reading p[2] stays within the string because p[1] has already matched 'i'.
        if (*p == ' ' && p[1] == 'i' && ends_lone_i(p[2])) p[1] = 'I';
    }
}

int asr_dual_pick(int chosen, const float score[2]) {
    if (chosen == 0 || chosen == 1) {
        int other = 1 - chosen;
        // Against a chosen score of 0.50 the other needs more than 0.75, so near-equal scores
        // don't flip the choice.
        return score[other] > score[chosen] * 1.4f + 0.05f ? other : chosen;
    }
    return score[0] < score[1] ? 1 : 0;
}
