// The live sources over the PulseAudio server. Capture is not wired up yet: opening any of
// them fails with a clear message, so the registry and the callers behave as they will.
#include "audio/audio_backends.h"

namespace {

int pulse_open(void** handle, const AudioOpenOptions* options, EngineError* err) {
    return engine_error(err, 2, "live capture is not available yet");
}

int pulse_read(void* handle, int16_t* out, uint32_t count, uint32_t limit_ms, EngineError* err) { return 1; }

}  // namespace

int audio_list_sounding_apps(SoundingApp* apps, int cap) { return 0; }

extern const AudioBackend kAudioPulseOutputBackend = {"wasapi", pulse_open, nullptr, pulse_read, nullptr, nullptr};
extern const AudioBackend kAudioPulseMicBackend = {"wasapi-mic", pulse_open, nullptr, pulse_read, nullptr, nullptr};
extern const AudioBackend kAudioPulseAppBackend = {"wasapi-app", pulse_open, nullptr, pulse_read, nullptr, nullptr};
