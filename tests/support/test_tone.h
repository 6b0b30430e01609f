// Hearing a tone in what the capture front hands out (16 kHz mono samples).
#pragma once
#include <cstdint>
#include <vector>

// Amplitude (0..1) of the `freq` component of 16 kHz samples (Goertzel).
double tone_amplitude(const std::vector<int16_t>& s, double freq);
// The strongest component from 100 to 4000 Hz, in steps of 10 Hz.
double peak_frequency(const std::vector<int16_t>& s);
// Reads the front until the last 8000 samples hold `freq` at `min_amp` or more, then returns
// the 8000 samples that follow (empty when the limit passes first).
std::vector<int16_t> capture_tone(double freq, double min_amp, double limit_s = 20.0);
