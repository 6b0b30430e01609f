// Cost of the capture path: the decimating resampler on 48 kHz stereo float (what a PulseAudio
// stream delivers) and audio_read mixing four sources, as multiples of real time. The summary
// compares them with a plain copy of the same bytes measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/audio.h"
#include "audio/audio_ring.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kInRate = 48000;
constexpr uint32_t kChannels = 2;
constexpr uint32_t kBlockFrames = 960;  // 20 ms, one PulseAudio fragment

std::vector<float> stereo_tone(uint32_t frames) {
    std::vector<float> v(frames * kChannels);
    for (uint32_t i = 0; i < frames; ++i) v[i * 2] = v[i * 2 + 1] = 0.5f * (float)std::sin(i * 0.13);
    return v;
}

int idle_open(void** handle, const AudioOpenOptions*, EngineError*) {
    static int instance;
    *handle = &instance;
    return kOk;
}
int idle_read(void*, int16_t*, uint32_t, uint32_t, EngineError*) {
    plat_sleep_ms(50);
    return kErrUnavailable;
}
const AudioBackend kIdle = {"bench-idle", idle_open, nullptr, idle_read, nullptr, nullptr};

// Seconds of audio handled per second of CPU time for `work`, which handles `audio_s` per call
// (median of 9 runs).
template <typename F>
double realtime_multiple(double audio_s, int calls, F work) {
    std::vector<double> multiples;
    for (int run = 0; run < 9; ++run) {
        double t0 = plat_now_seconds();
        for (int i = 0; i < calls; ++i) work();
        multiples.push_back(audio_s * calls / (plat_now_seconds() - t0));
    }
    std::sort(multiples.begin(), multiples.end());
    return multiples[4];
}

void resample_block(AudioResampler* r, const std::vector<float>& in, int16_t* out) {
    benchmark::DoNotOptimize(audio_resample_f32(r, in.data(), kBlockFrames * kChannels, kChannels, out, 640));
}

void copy_block(const std::vector<float>& in, float* out) {
    memcpy(out, in.data(), in.size() * sizeof(float));
    benchmark::ClobberMemory();
}

void BM_Resample48kStereoFloat(benchmark::State& state) {
    std::vector<float> in = stereo_tone(kBlockFrames);
    int16_t out[640];
    AudioResampler r;
    audio_resampler_init(&r, kInRate);
    for (auto _ : state) resample_block(&r, in, out);
    state.counters["x_realtime"] = benchmark::Counter(0.02, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Resample48kStereoFloat);

// Four open sources, each ring refilled with 1280 samples, then one mixing read of 1280.
struct FourSources {
    FourSources() {
        audio_register(&kIdle);
        for (int i = 0; i < kAudioSlots; ++i) audio_open("bench-idle", nullptr);
        for (int i = 0; i < kAudioSlots; ++i) rings[i] = audio_slot_ring(i);
        for (uint32_t i = 0; i < kAudioMaxRead; ++i) chunk[i] = (int16_t)(8000 * std::sin(i * 0.05));
    }
    ~FourSources() { audio_close_all(); }
    void read_once() {
        for (AudioRing* ring : rings) audio_ring_write(ring, chunk, kAudioMaxRead);
        benchmark::DoNotOptimize(audio_read(out, kAudioMaxRead));
    }
    AudioRing* rings[kAudioSlots];
    int16_t chunk[kAudioMaxRead], out[kAudioMaxRead];
};

void BM_ReadMixFourSources(benchmark::State& state) {
    FourSources sources;
    for (auto _ : state) sources.read_once();
    state.counters["x_realtime"] =
        benchmark::Counter(kAudioMaxRead / (double)kAudioRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadMixFourSources);

void summary() {
    std::vector<float> in = stereo_tone(kBlockFrames);
    std::vector<float> copy(in.size());
    int16_t out[640];
    AudioResampler r;
    audio_resampler_init(&r, kInRate);
    double resample = realtime_multiple(0.02, 5000, [&] { resample_block(&r, in, out); });
    double reference = realtime_multiple(0.02, 5000, [&] { copy_block(in, copy.data()); });
    FourSources sources;
    double mix = realtime_multiple(kAudioMaxRead / (double)kAudioRate, 2000, [&] { sources.read_once(); });
    // One second of capture: each of four sources resampled, then mixed once.
    double core_share = 100.0 * (4.0 / resample + 1.0 / mix);
    printf(
        "resampler 48 kHz stereo float -> 16 kHz: %.0fx real time (%.2fx the time of copying its input; "
        "median of 9 runs, 100 s)\n",
        resample, reference / resample);
    printf("audio_read mixing four sources (ring writes included): %.0fx real time (median of 9 runs, 128 s)\n", mix);
    printf("capture path, four 48 kHz stereo sources at real time: %.3f %% of a core\n", core_share);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}
