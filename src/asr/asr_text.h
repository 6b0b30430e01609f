// Text rules of the recogniser binding: the score that compares two models' texts, the clean-up of
// raw results and the normalisation of all-capitals English.
#pragma once
#include <cstddef>

// (distinct lead bytes / code points) * 0.45 + min(1, code points / 14) * 0.55; 0 for an empty text.
float text_score(const char* text);
// Copies `raw` without leading spaces and trailing "\n", "\r" and " ", cut to cap - 1 bytes.
void asr_clean_text(const char* raw, char* out, size_t cap);
// "HELLO. I AM HERE" -> "Hello. I am here"; texts that are not (nearly) all capitals stay as they are.
void asr_normalize_caps(char* text);
// The model to take when two run side by side: `chosen` (-1, 0 or 1) is kept unless the other
// model's smoothed score beats it clearly.
int asr_dual_pick(int chosen, const float score[2]);
