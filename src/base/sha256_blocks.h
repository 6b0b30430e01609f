// The SHA-256 block functions behind base/sha256.h: the portable one and the CPU's own.
#pragma once
#include <cstddef>
#include <cstdint>

extern const uint32_t kSha256K[64];
void sha256_blocks_portable(uint32_t state[8], const uint8_t* data, size_t blocks);
bool sha256_cpu_has_extensions();
// Only to be called when sha256_cpu_has_extensions() holds.
void sha256_blocks_cpu(uint32_t state[8], const uint8_t* data, size_t blocks);
