// Ed25519 signature checks (RFC 8032): the program verifies, it never signs. Public keys and
// signatures are public data, so the code takes variable time.
#pragma once
#include <cstddef>
#include <cstdint>

// True when `signature` (R then S, 64 bytes) is a valid signature of the message by the key.
// Refused as RFC 8032 decodes: a key or R that is no point of the curve or whose y coordinate is
// written as p or more, an x of 0 marked negative, and S of L or more.
bool ed25519_verify(const uint8_t signature[64], const void* message, size_t n, const uint8_t public_key[32]);
// True when `public_key` decodes to a point of the curve by the same rules.
bool ed25519_public_key_valid(const uint8_t public_key[32]);
