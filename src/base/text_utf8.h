// UTF-8 text in fixed NUL-terminated buffers.
#pragma once
#include <cstddef>

// Copies at most cap - 1 bytes of src into dst and terminates it. The cut is by bytes and may
// fall inside a multi-byte character, as the stored line texts require. Returns bytes copied.
size_t text_copy(char* dst, size_t cap, const char* src);
// Like text_copy, but never leaves a partial character at the end.
size_t text_copy_whole(char* dst, size_t cap, const char* src);
// Number of characters: bytes that are not UTF-8 continuation bytes.
size_t text_count_chars(const char* s);
// Length of the well-formed UTF-8 character at the start of the n bytes at s (1 to 4); 0 when
// they do not start one: a stray continuation byte, a cut sequence, an overlong form, a surrogate
// or a value beyond U+10FFFF.
size_t text_utf8_char_length(const char* s, size_t n);
