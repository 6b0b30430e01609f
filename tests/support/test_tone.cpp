/*
 * Measures single frequencies in 16 kHz samples and uses that to wait for a tone from the capture
 * front. capture_tone works in two phases over one buffer: it slides a window until the tone is
 * found, then collects a fresh one, so the result does not contain the tone's onset.
 */
#include "support/test_tone.h"

#include <cmath>
#include <numbers>

#include "audio/audio.h"
#include "platform/platform.h"

double tone_amplitude(const std::vector<int16_t>& s, double freq) {
    double w = 2.0 * std::numbers::pi * freq / kAudioRate, k = 2.0 * std::cos(w), s1 = 0, s2 = 0;
    for (int16_t v : s) {
        double s0 = v / 32768.0 + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // A sine of amplitude 0.5 over 8000 samples gives a magnitude near 2000, and 2 * 2000 / 8000
    // is 0.5 again. Rounding can push the power slightly below zero, hence the check before the
    // root.
    double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 2.0 * std::sqrt(power > 0 ? power : 0) / (double)s.size();
}

double peak_frequency(const std::vector<int16_t>& s) {
    double best = 0, best_f = 0;
    for (double f = 100; f <= 4000; f += 10) {
        double a = tone_amplitude(s, f);
        // Silence never beats 0, so it returns 0.
        if (a > best) best = a, best_f = f;
    }
    return best_f;
}

std::vector<int16_t> capture_tone(double freq, double min_amp, double limit_s) {
    std::vector<int16_t> window, out(kAudioMaxRead);
    double deadline = plat_now_seconds() + limit_s;
    bool heard = false;
    while (plat_now_seconds() < deadline) {
        uint32_t n = audio_read(out.data(), kAudioMaxRead);
        if (n == 0) {
            plat_sleep_ms(10);
            continue;
        }
        window.insert(window.end(), out.begin(), out.begin() + n);
        if (window.size() < 8000) continue;
        if (heard) {
            window.resize(8000);
            return window;
        }
        window.erase(window.begin(), window.end() - 8000);
        if (tone_amplitude(window, freq) >= min_amp) {
            heard = true;
            window.clear();
        }
    }
    return {};
}
