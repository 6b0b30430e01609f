// The update token's stored form: sealed with a per-user key so the settings file never
// holds it in the clear.
#pragma once
#include <cstddef>

constexpr const char* kTokenSealPrefix = "tqp1:";
// Largest stored form of a token of at most 127 bytes.
constexpr size_t kTokenStoredCap = 256;

// Seals `token` into `out`. kOk, or kErrFailed when no key could be had (out is empty then).
int token_seal(const char* token, char* out, size_t cap);
// Turns a stored value into the plain token. A value that cannot be unsealed is taken as it
// stands (a plain token). True when it was sealed and opened.
bool token_unseal(const char* stored, char* out, size_t cap);
