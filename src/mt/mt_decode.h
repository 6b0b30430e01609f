// Encoder-decoder translation of one sentence: tokenize, run the encoder once, run the merged
// decoder once per output token with its key/value caches, choose tokens greedily.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct MtDirection;

constexpr int kMtDecoderLayers = 6;
constexpr int kMtHeads = 8;
constexpr int kMtHeadSize = 64;
constexpr int64_t kMtStartId = 65000;
constexpr int kMtMaxOutputIds = 64;

// What a decoder input is fed, found once per load from its name: the step's token, the source
// mask, the encoder's output, the cache switch, or the past cache of `layer` and `kind` (self key,
// self value, cross key, cross value). Unbound names are left out of the Run.
enum MtInputRole { kMtUnbound, kMtToken, kMtMask, kMtEncoded, kMtSwitch, kMtCache };
struct MtDecoderInput {
    std::string name;
    MtInputRole role;
    int layer, kind;
};
MtDecoderInput mt_decoder_input(const char* name);

// Translates `text` with a ready direction. True when the model ran; the text may still be empty.
bool mt_translate_text(MtDirection* d, const char* text, std::string* out);
// Index of the largest of `count` values as a scan from index 0 finds it, taking a value only when
// it is strictly greater than the best so far: the lowest index wins a tie.
size_t mt_argmax(const float* values, size_t count);
// The same with 16-byte vectors, whatever the processor has: what mt_argmax runs without AVX2.
size_t mt_argmax_128(const float* values, size_t count);
