// The built-in source backends, registered in this order by audio_register_builtin.
#pragma once
#include "audio/audio.h"
#include "platform/platform.h"

extern const AudioBackend kAudioOutputBackend;  // "wasapi": what the default output plays
extern const AudioBackend kAudioMicBackend;     // "wasapi-mic": the default input
extern const AudioBackend kAudioAppBackend;     // "wasapi-app": a process and its children ("<pid>"), or
                                                // every process of an application ("name:<app>")
extern const AudioBackend kAudioWavBackend;     // "wav": a RIFF/WAVE file

// Where the file's samples lie, from its "fmt " and "data" chunks.
struct AudioWavLayout {
    uint64_t data_offset;
    uint64_t data_size;  // cut to the bytes present
    uint32_t sample_rate;
    uint32_t channels;
    uint32_t bits;
    int32_t is_float;
};
// Walks the chunks of a whole file in memory. kOk when it is a usable RIFF/WAVE file, else
// kErrBadFile.
int audio_wav_parse(const unsigned char* data, uint64_t size, AudioWavLayout* out);
// The "wav" open on a file already in memory; takes `file` over (freed on failure too).
int audio_wav_open_bytes(void** handle, FileBytes* file, EngineError* err);
