// The capture front: backend registry, four source slots with rings and pump threads,
// mixing into one 16 kHz mono stream, the input level and the decimating resampler.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/engine_error.h"

constexpr uint32_t kAudioRate = 16000;
constexpr uint32_t kAudioChunk = 320;     // 20 ms, what a pump reads per call
constexpr uint32_t kAudioMaxRead = 1280;  // largest count audio_read takes
constexpr int kAudioSlots = 4;
constexpr int kAudioMaxBackends = 8;
constexpr int kAudioLanes = 8;  // streams one source may hand over side by side

struct AudioLanes;  // one source's streams in the front (audio_ring.h)

struct AudioOpenOptions {
    int32_t has_app;
    const char* app;
    uint32_t sample_rate;
    uint32_t channels;
    uint32_t frame_ms;
};

// Every operation runs on the UI thread except `read` and `read_lanes`, which run on the source's
// pump thread (and `stop` and `close`, which the pump calls when it ends on a stop request).
struct AudioBackend {
    const char* name;
    int (*open)(void** handle, const AudioOpenOptions* options, EngineError* err);
    int (*start)(void* handle, EngineError* err);  // may be null
    // One stream: fills `count` samples, zeros for what did not arrive by `limit_ms`.
    int (*read)(void* handle, int16_t* out, uint32_t count, uint32_t limit_ms, EngineError* err);
    void (*stop)(void* handle);    // may be null
    void (*close)(void** handle);  // may be null
    // In place of `read` (null for a source of one stream): a source of several streams at once
    // runs for up to `limit_ms` and hands each stream's samples to a lane of its own
    // (audio_lanes_store); the front mixes them with the other sources. kOk when some arrived
    // (or none while the streams may only be late), kErrNothingNew when nothing did by the limit
    // (the front then hands out a chunk of silence), else a failure as from `read`.
    int (*read_lanes)(void* handle, AudioLanes* lanes, uint32_t limit_ms, EngineError* err);
};

// Smoothed level (dB, floor -96) of the samples handed out; written by the consumer only.
extern std::atomic<float> audio_level_db;
// Samples dropped because a ring had no room; never reset, wraps.
extern std::atomic<uint32_t> audio_overflow_samples;
// Set by the consumer while only the level meter takes the audio (recognition off): sources may
// then hand it over in larger pieces, which wakes their threads less often. Backends that cannot
// ignore it.
extern std::atomic<bool> audio_relaxed;
// 1 while the one-application source records the system sound in place of its application,
// which is not playing: written by that source's pump thread, read by the UI thread.
extern std::atomic<int> audio_app_standing_in;

// Appends a descriptor while fewer than 8 are registered.
void audio_register(const AudioBackend* backend);
// Registers "wasapi", "wasapi-mic", "wasapi-app" and "wav", in that order.
void audio_register_builtin();
const AudioBackend* audio_find_backend(const char* name);

// True when the source is open and pumping.
bool audio_open(const char* name, const char* app);
void audio_close_all();
// Mixes up to `count` (1..1280) samples of the open sources; returns the valid count
// (the rest of `count` is zero-filled) and updates audio_level_db.
uint32_t audio_read(int16_t* out, uint32_t count);
// Samples waiting over all active slots. None waiting counts as an empty read for the level,
// which falls toward -96 as while idle.
uint32_t audio_backlog_samples();
// Number of active slots.
int audio_active_count();
// True while every open source's reads fail (a device the system refused, such as loopback under
// Wine, or a sound server that went away): nothing can be heard until one delivers again.
bool audio_sources_failing();

// Decimating resampler to 16 kHz mono.
struct AudioResampler {
    double ratio, phase, sum, weight;
};
void audio_resampler_init(AudioResampler* r, double input_rate);
uint32_t audio_resampler_push(AudioResampler* r, double value, int16_t* out, uint32_t cap, uint32_t count);
uint32_t audio_resample_f32(AudioResampler* r, const float* values, uint32_t n_values, uint32_t channels, int16_t* out,
                            uint32_t cap);
uint32_t audio_resample_s16(AudioResampler* r, const int16_t* values, uint32_t n_values, uint32_t channels,
                            int16_t* out, uint32_t cap);

// One application that is playing sound, for the "wasapi-app" source.
struct SoundingApp {
    uint32_t pid;
    char name[64];
};
constexpr int kAudioMaxApps = 16;
// Fills up to `cap` (at most 16) applications playing sound now, never this program, pid 0 or
// a name twice; returns their number (0 when there is no sound server).
int audio_list_sounding_apps(SoundingApp* apps, int cap);
// The converters above in one: `is_float` selects 32-bit float or signed 16-bit values; stores
// in *consumed (when given) the input values taken, always whole frames.
uint32_t audio_resample_frames(AudioResampler* r, const void* values, int is_float, uint32_t n_values,
                               uint32_t channels, int16_t* out, uint32_t cap, uint32_t* consumed);
