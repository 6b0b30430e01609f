// The punctuation restorer of a recogniser instance: a CT-Transformer model run by the sherpa-onnx
// offline punctuation API, loaded at open or lazily at the next final and released when idle.
#pragma once
#include <cstddef>
#include <cstdint>

struct RecognizerInstance;

// Finds the model file; true with its path in `out`, else false with `out` empty.
bool punct_model_path(char* out, size_t cap);
bool punct_model_present();
// Idle limit in seconds from TQ_PUNCT_IDLE_S (5..3600, default 120).
uint64_t asr_punct_idle_limit_s();

// At open when punctuation is wanted: loads the restorer or marks it impossible.
void asr_punct_prepare(RecognizerInstance* inst);
// First step of every poll: releases a restorer unused for the idle limit.
void asr_punct_idle_check(RecognizerInstance* inst);
// Replaces the final text with its punctuated form (loading the restorer again when needed).
void asr_punct_restore(RecognizerInstance* inst, char* text, size_t cap);
// At close.
void asr_punct_release(RecognizerInstance* inst);
