// The "sherpa-onnx" recognition engine: streaming transducer models run by the sherpa-onnx runtime,
// one or two side by side, with punctuation restored on final texts.
#pragma once
#include <cstdint>

#include "asr/asr_engine.h"
#include "base/config.h"

struct ModelSlot {
    void* recognizer;
    void* stream;
    const char* lang;  // "bilingual", "zh" or "en"
    int32_t kind;      // the AsrLang it serves: kAsrZh, kAsrEn or kAsrBilingual
    int32_t endpoint;  // the stream's endpoint flag at the last poll
    int32_t threads;   // threads the recognizer was created with
    int32_t failed;    // the runtime threw on this stream; it is not touched again until close
};

struct RecognizerInstance {
    ModelSlot models[3];
    int32_t model_count;
    char last_partial[kAsrTextCap];
    int32_t chosen;
    float dual_score[2];
    uint64_t audio_ms;
    void* punct;
    int32_t punct_enabled;
    uint64_t punct_last_used;
    // A decode ran (or a stream was reset or retired) since a poll last found nothing new.
    int32_t changed;
};

extern const AsrEngine kSherpaEngine;

// Threads per model from TQ_ASR_THREADS: 1..8 as given, anything else 2.
int asr_sherpa_thread_setting();
// The folder where a model of `kind` lives: its override or default, as written when its
// "tokens.txt" opens there, else under the program directory. True when found.
bool asr_sherpa_model_folder(int kind, char* out, unsigned cap);
