// WAV fixtures written by the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Mono signal pieces at `rate`: a tone of `freq` Hz and `amplitude` (0..1), or silence (amplitude 0).
struct WavPiece {
    double seconds;
    double freq;
    double amplitude;
};
std::vector<float> wav_signal(uint32_t rate, const std::vector<WavPiece>& pieces);

// Writes a canonical RIFF/WAVE file: PCM 16-bit (bits 16) or IEEE float (bits 32) of the
// interleaved `frames` (values -1..1; each mono value is repeated over `channels`).
void wav_write(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits,
               const std::vector<float>& mono);
// The same bytes, for tests that want to alter the layout.
std::string wav_bytes(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<float>& mono);
