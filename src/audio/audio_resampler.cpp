// The decimating resampler: each output sample is the mean of the input values since the
// previous one, which is all the anti-aliasing speech recognition at 16 kHz needs.
#include <cmath>
#include <cstring>

#include "audio/audio.h"

namespace {

// A float file may hold NaN or infinities. NaN counts as silence and anything beyond this bound
// (far past full scale, so the output saturates all the same) is held at it: no sum of a frame
// or of an output sample overflows to infinity or NaN, and no conversion to an integer sees one.
constexpr float kFloatBound = 8.0f;

float float_sample(float v) {
    if (std::isnan(v)) return 0.0f;
    return v > kFloatBound ? kFloatBound : v < -kFloatBound ? -kFloatBound : v;
}

}  // namespace

void audio_resampler_init(AudioResampler* r, double input_rate) {
    r->ratio = input_rate / (double)kAudioRate;
    if (r->ratio < 1.0) r->ratio = 1.0;  // below 16 kHz: one to one, never up-sampled
    r->phase = r->sum = r->weight = 0.0;
}

uint32_t audio_resampler_push(AudioResampler* r, double value, int16_t* out, uint32_t cap, uint32_t count) {
    r->phase += 1.0;
    r->sum += value;
    r->weight += 1.0;
    while (r->phase >= r->ratio) {
        float mean = r->weight > 0.0 ? (float)(r->sum / r->weight) : 0.0f;
        float s = mean * 32767.0f;
        if (s > 32767.0f) s = 32767.0f;
        if (s < -32768.0f) s = -32768.0f;
        if (count < cap) out[count++] = (int16_t)(s >= 0.0f ? s + 0.5f : s - 0.5f);
        r->sum = r->weight = 0.0;
        r->phase -= r->ratio;
    }
    return count;
}

uint32_t audio_resample_frames(AudioResampler* r, const void* values, int is_float, uint32_t n_values,
                               uint32_t channels, int16_t* out, uint32_t cap, uint32_t* consumed) {
    uint32_t count = 0, frame = 0;
    const float* f = (const float*)values;
    const int16_t* s = (const int16_t*)values;
    if (!is_float && channels == 1 && r->ratio == 1.0) {
        // 16-bit mono at 16 kHz or below: the samples are already what comes out (the general
        // path would also scale them by 32767/32768).
        count = n_values < cap ? n_values : cap;
        memcpy(out, s, count * sizeof(int16_t));
        frame = count;
    } else if (channels > 0) {
        uint32_t frames = n_values / channels;
        for (; frame < frames && count < cap; ++frame) {
            uint32_t at = frame * channels;
            double v;
            if (is_float) {
                if (channels == 1) {
                    v = float_sample(f[at]);
                } else if (channels == 2) {
                    v = (float_sample(f[at]) + float_sample(f[at + 1])) * 0.5f;
                } else {
                    float sum = 0.0f;
                    for (uint32_t c = 0; c < channels; ++c) sum += float_sample(f[at + c]);
                    v = sum / (float)channels;
                }
            } else if (channels == 1) {
                v = s[at] * (1.0 / 32768.0);
            } else if (channels == 2) {
                v = (int32_t)(s[at] + s[at + 1]) * (1.0 / 65536.0);
            } else {
                int32_t sum = 0;
                for (uint32_t c = 0; c < channels; ++c) sum += s[at + c];
                v = sum / ((double)channels * 32768.0);
            }
            count = audio_resampler_push(r, v, out, cap, count);
        }
    }
    if (consumed) *consumed = frame * channels;
    return count;
}

uint32_t audio_resample_f32(AudioResampler* r, const float* values, uint32_t n_values, uint32_t channels, int16_t* out,
                            uint32_t cap) {
    return audio_resample_frames(r, values, 1, n_values, channels, out, cap, nullptr);
}

uint32_t audio_resample_s16(AudioResampler* r, const int16_t* values, uint32_t n_values, uint32_t channels,
                            int16_t* out, uint32_t cap) {
    return audio_resample_frames(r, values, 0, n_values, channels, out, cap, nullptr);
}
