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
