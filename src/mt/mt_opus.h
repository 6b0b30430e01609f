// The "opus-mt" translation engine: Chinese <-> English with Opus-MT (Marian) encoder-decoder
// models on ONNX Runtime, one model folder per direction, at most one direction loaded.
#pragma once
#include <string>
#include <vector>

#include "mt/mt_decode.h"
#include "mt/mt_engine.h"
#include "mt/mt_ort.h"
#include "mt/mt_tokenizer.h"

struct MtDirection {
    std::string folder;  // empty when the direction is disabled
    bool tried = false;  // a load was attempted since the last reset
    bool ready = false;
    OrtSession* encoder = nullptr;
    OrtSession* decoder = nullptr;
    SpmModel spm;
    MtVocab vocab;
    std::vector<MtDecoderInput> decoder_inputs;  // in the decoder session's order
    MtStepOutputs step_outputs;                  // reused by every translation
    SpmScratch tokens;                           // likewise
    const char* label = nullptr;                 // target-language label a multi-target model may take
    int64_t label_id = -1;                       // its id when the vocabulary holds it, else -1
};

struct OpusMtEngine {
    const char* source;  // "auto", "zh" or "en"
    const char* target;
    MtDirection zh_en;
    MtDirection en_zh;
};

extern const MtEngine kOpusMtEngine;

// Session settings read from TQ_MT_ENC_THREADS, TQ_MT_DEC_THREADS and TQ_MT_ARENA.
struct MtSessionSettings {
    int encoder_threads;
    int decoder_threads;
    bool encoder_arena;
    bool decoder_arena;
};
MtSessionSettings mt_session_settings();
