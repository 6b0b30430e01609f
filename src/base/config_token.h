// The update token's stored form: sealed with a per-user key so the settings file never
// holds it in the clear.
#pragma once
#include <cstddef>

constexpr const char* kTokenSealPrefix = "tqp1:";
// Largest stored form of a token of at most 127 bytes (a DPAPI blob in base64 takes ~500).
constexpr size_t kTokenStoredCap = 1024;

// Seals `token` into `out`. kOk, or kErrUnavailable when no key could be had (out is empty then).
int token_seal(const char* token, char* out, size_t cap);
// Turns a stored value into the plain token. Returns kTokenOpened when it was sealed and opened,
// kTokenPlain when it has no seal prefix (it is taken as it stands), kTokenUnreadable when it is
// sealed but cannot be opened here (another machine, a lost key): out is empty then, since a
// sealed value must never be sent as a token.
enum TokenUnseal : int { kTokenUnreadable = -1, kTokenPlain = 0, kTokenOpened = 1 };
int token_unseal(const char* stored, char* out, size_t cap);
