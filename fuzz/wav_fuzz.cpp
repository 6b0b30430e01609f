// The WAV reader on arbitrary bytes: the chunk walk and every read must stay inside the file.
#include <cstdlib>
#include <cstring>

#include "audio/audio_backends.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TQ_WAV_FAST", "1", 1);  // no pacing sleeps
    setenv("TQ_WAV_LOOP", "1", 1);  // the reads wrap around the data
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FileBytes file = {(unsigned char*)malloc(size + 1), size};
    if (!file.data) return 0;
    memcpy(file.data, data, size);
    void* handle = nullptr;
    EngineError err = {};
    if (audio_wav_open_bytes(&handle, &file, &err) != 0) return 0;
    static int16_t out[kAudioMaxRead];
    for (uint32_t count : {kAudioChunk, 1u, kAudioMaxRead, 7u}) {
        err = {};
        if (kAudioWavBackend.read(handle, out, count, 100, &err) == 3) break;
    }
    kAudioWavBackend.close(&handle);
    return 0;
}
