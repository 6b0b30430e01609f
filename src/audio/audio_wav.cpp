// The "wav" source: a RIFF/WAVE file played into the capture front as if it were live sound,
// paced to real time or as fast as the consumer takes it, once or in a loop.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/audio_backends.h"
#include "base/env.h"

namespace {

constexpr const char* kWavDefaultPath = "testdata/sine-16k.wav";
constexpr size_t kWavMaxBytes = (size_t)1 << 31;
constexpr int kWavMaxWaitMs = 100;
// Paced, the file runs up to a sound server's 40 ms fragment ahead of the clock: two 20 ms chunks
// come at once, then one sleep, as the sound servers wake the pump once per fragment.
constexpr double kWavAheadMs = 30.0;
// Above this no real recording exists; such a header would make each 20 ms read average
// hundreds of thousands of frames per output sample and stall the pump.
constexpr uint32_t kWavMaxRate = 768000;

struct WavSource {
    FileBytes file;
    AudioWavLayout layout;
    uint64_t position;  // single-channel values from the start of the payload, always whole frames
    int32_t loop;
    int32_t fast;
    int32_t clock_started;
    uint32_t samples_sent;
    double clock_start;
    AudioResampler resampler;
};

uint32_t get_u16(const unsigned char* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t get_u32(const unsigned char* p) { return get_u16(p) | get_u16(p + 2) << 16; }

int wav_start(void* handle, EngineError* err) { return kOk; }
void wav_stop(void* handle) {}

void wav_close(void** handle) {
    WavSource* w = handle ? (WavSource*)*handle : nullptr;
    if (!w) return;
    plat_file_free(&w->file);
    delete w;
    *handle = nullptr;
}

int wav_open(void** handle, const AudioOpenOptions* options, EngineError* err) {
    const char* path = getenv("TQ_WAV_PATH");
    if (!path) path = kWavDefaultPath;
    FileBytes file = {};
    int rc = plat_file_read_all(path, kWavMaxBytes, &file);
    if (rc == kReadMissing) return engine_error(err, kErrUnavailable, "cannot open wav");
    if (rc != kReadOk && rc != kReadEmpty) return kErrUnavailable;  // no memory or a failed read: no message
    return audio_wav_open_bytes(handle, &file, err);
}

void pace(WavSource* w) {
    double now = plat_now_seconds();
    if (!w->clock_started) {
        w->clock_started = 1;
        w->clock_start = now;
        w->samples_sent = 0;
    }
    double due = w->samples_sent / (double)kAudioRate;
    double elapsed = now - w->clock_start;
    double ahead_ms = (due - elapsed) * 1000.0;
    int wait = ahead_ms > kWavMaxWaitMs ? kWavMaxWaitMs : ahead_ms > kWavAheadMs ? (int)ahead_ms : 0;
    if (getenv("TQ_WAV_DEBUG")) fprintf(stderr, "[wav] due=%.3f now=%.3f wait=%d\n", due, elapsed, wait);
    if (wait > 0) plat_sleep_ms((uint32_t)wait);
}

int wav_read(void* handle, int16_t* out, uint32_t count, uint32_t limit_ms, EngineError* err) {
    WavSource* w = (WavSource*)handle;
    if (!w || !out) return kErrArgs;
    const AudioWavLayout& f = w->layout;
    if (f.bits < 8) return kErrBadFile;
    int is_float = f.bits == 32 && f.is_float;
    uint32_t bytes = f.bits / 8;
    uint64_t frames_total = f.data_size / bytes / f.channels;
    uint64_t frame = w->position / f.channels;
    uint32_t produced = 0;
    while (produced < count) {
        if (frame >= frames_total) {
            if (!w->loop) break;
            frame = 0;
        }
        // Enough frames for the room left (plus slack for the resampler's phase), in whole
        // frames so that the channels never slip; the position advances by what was taken.
        double want = std::floor((count - produced) * w->resampler.ratio + 2.0);
        uint64_t n = frames_total - frame;
        if (want < (double)n) n = (uint64_t)want;
        if (n > UINT32_MAX / f.channels) n = UINT32_MAX / f.channels;
        if (n == 0) break;
        if (!is_float && f.bits != 16) return kErrUnsupported;
        uint32_t consumed = 0;
        const unsigned char* at = w->file.data + f.data_offset + frame * f.channels * bytes;
        produced += audio_resample_frames(&w->resampler, at, is_float, (uint32_t)(n * f.channels), f.channels,
                                          out + produced, count - produced, &consumed);
        frame += consumed / f.channels;
    }
    w->position = frame * f.channels;
    if (produced == 0) return engine_error(err, kErrUnavailable, "eof");
    memset(out + produced, 0, (count - produced) * sizeof(int16_t));
    w->samples_sent += count;
    if (!w->fast) pace(w);
    return kOk;
}

}  // namespace

int audio_wav_parse(const unsigned char* data, uint64_t size, AudioWavLayout* out) {
    *out = {};
    if (size < 44 || memcmp(data, "RIFF", 4) != 0 || memcmp(data + 8, "WAVE", 4) != 0) return kErrBadFile;
    int have_fmt = 0, have_data = 0;
    for (uint64_t at = 12; at + 8 <= size;) {
        const unsigned char* chunk = data + at;
        uint64_t chunk_size = get_u32(chunk + 4);
        if (memcmp(chunk, "fmt ", 4) == 0 && chunk_size >= 16 && at + 8 + 16 <= size) {
            const unsigned char* p = chunk + 8;
            out->is_float = get_u16(p) == 3;
            out->channels = get_u16(p + 2);
            out->sample_rate = get_u32(p + 4);
            out->bits = get_u16(p + 14);
            have_fmt = 1;
        } else if (memcmp(chunk, "data", 4) == 0) {
            out->data_offset = at + 8;
            out->data_size = chunk_size < size - out->data_offset ? chunk_size : size - out->data_offset;
            have_data = 1;
            break;
        }
        at += 8 + chunk_size + (chunk_size & 1);
    }
    return have_fmt && have_data && out->channels && out->sample_rate && out->sample_rate <= kWavMaxRate ? kOk
                                                                                                         : kErrBadFile;
}

int audio_wav_open_bytes(void** handle, FileBytes* file, EngineError* err) {
    AudioWavLayout layout;
    if (audio_wav_parse(file->data, file->size, &layout) != kOk) {
        plat_file_free(file);
        return engine_error(err, kErrBadFile, "bad wav");
    }
    WavSource* w = new (std::nothrow) WavSource{};
    if (!w) {
        plat_file_free(file);
        return kErrUnavailable;
    }
    // Chunks start at even offsets; move the payload down onto a 4-byte boundary (over header
    // bytes already read) so float samples are read aligned.
    uint64_t aligned = layout.data_offset & ~(uint64_t)3;
    memmove(file->data + aligned, file->data + layout.data_offset, layout.data_size);
    layout.data_offset = aligned;
    w->file = *file;
    *file = {};
    w->layout = layout;
    w->loop = env_flag("TQ_WAV_LOOP");
    w->fast = env_flag("TQ_WAV_FAST");
    audio_resampler_init(&w->resampler, layout.sample_rate);
    w->clock_start = plat_now_seconds();
    *handle = w;
    return kOk;
}

extern const AudioBackend kAudioWavBackend = {"wav", wav_open, wav_start, wav_read, wav_stop, wav_close};
