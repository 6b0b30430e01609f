/*
 * Opens the wav source with its settings already in the environment; they outlast audio_close_all,
 * since members are destroyed last.
 */
#include "support/wav_source.h"

#include "audio/audio.h"

WavSource::WavSource(const std::string& path, bool paced, bool loop)
    : path_("TQ_WAV_PATH", path.c_str()),
      fast_("TQ_WAV_FAST", paced ? nullptr : "1"),
      loop_("TQ_WAV_LOOP", loop ? "1" : nullptr) {
    audio_register_builtin();
    opened_ = audio_open("wav", nullptr);
}

WavSource::~WavSource() { audio_close_all(); }
