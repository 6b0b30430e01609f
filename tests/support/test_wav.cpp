/*
 * Synthesises test signals and packs them as WAV files. wav_signal renders the pieces one after
 * another into mono floats, wav_bytes converts and interleaves them behind a 44-byte header, and
 * wav_write stores the result.
 */
#include "support/test_wav.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "support/test_support.h"

std::vector<float> wav_signal(uint32_t rate, const std::vector<WavPiece>& pieces) {
    std::vector<float> out;
    for (const WavPiece& p : pieces) {
        // Rounded, as a product like 1.2 * 16000 may land just below 19200 and lose a sample if
        // truncated. An amplitude of 0 gives a pause.
        size_t n = (size_t)std::llround(p.seconds * rate);
        for (size_t i = 0; i < n; ++i)
            out.push_back((float)(p.amplitude * std::sin(2.0 * std::numbers::pi * p.freq * (double)i / rate)));
    }
    return out;
}

namespace {
// Writes the host's byte order, which matches the little-endian WAV format on little-endian
// machines.
void put_u16(std::string& s, uint16_t v) { s.append((const char*)&v, 2); }
void put_u32(std::string& s, uint32_t v) { s.append((const char*)&v, 4); }
}  // namespace

// `bits` is 32 for float samples, stored unclamped, or 16 for integers.
std::string wav_bytes(uint32_t rate, uint16_t channels, uint16_t bits, const std::vector<float>& mono) {
    std::string data;
    for (float v : mono) {
        for (uint16_t c = 0; c < channels; ++c) {
            if (bits == 32) {
                data.append((const char*)&v, 4);
            } else {
                double s = std::round((double)v * 32767.0);
                if (s > 32767) s = 32767;
                if (s < -32768) s = -32768;
                put_u16(data, (uint16_t)(int16_t)s);
            }
        }
    }
    std::string w = "RIFF";
    // 36 is what follows this field before the samples: 4 for "WAVE", 24 for the fmt chunk and 8
    // for the data header.
    put_u32(w, (uint32_t)(36 + data.size()));
    w += "WAVEfmt ";
    put_u32(w, 16);
    put_u16(w, bits == 32 ? 3 : 1);
    put_u16(w, channels);
    put_u32(w, rate);
    put_u32(w, rate * channels * (bits / 8));
    put_u16(w, (uint16_t)(channels * (bits / 8)));
    put_u16(w, bits);
    w += "data";
    put_u32(w, (uint32_t)data.size());
    return w + data;
}

void wav_write(const std::string& path, uint32_t rate, uint16_t channels, uint16_t bits,
               const std::vector<float>& mono) {
    write_file(path, wav_bytes(rate, channels, bits, mono));
}
