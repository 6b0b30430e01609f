// Encoder-decoder translation of one sentence: tokenize, run the encoder once, run the merged
// decoder once per output token with its key/value caches, choose tokens greedily.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MtDirection;
struct OrtValue;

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

// What a direction's decoder steps after a translation's first write into, instead of tensors the
// runtime allocates and we release at every step: the logits row and the self-attention caches.
// A step reads caches of length L and writes those of length L + 1, so each cache has two buffers
// that take turns, and the tensor of each length over its buffer is made once. Made from what the
// first step after a load shows; logits that are not one row and caches that are not
// [1, heads, 1, head size] stay the runtime's own. Kept with the direction's sessions.
constexpr int kMtSelfCaches = 2 * kMtDecoderLayers;  // every layer's key and value
struct MtStepOutputs {
    std::vector<float> logits;
    OrtValue* logits_value = nullptr;
    bool looked = false;               // the caches' shapes were examined
    int64_t heads = 0, head_size = 0;  // of the caches; 0 while they have no tensors here
    std::vector<float> caches;
    OrtValue* cache_values[kMtSelfCaches][kMtMaxOutputIds + 1] = {};  // by layer and key/value, then length
};
// Releases the tensors and frees the buffers.
void mt_step_outputs_release(MtStepOutputs* o);

// Translates `text` with a ready direction. True when the model ran; the text may still be empty.
bool mt_translate_text(MtDirection* d, const char* text, std::string* out);
// Index of the largest of `count` values as a scan from index 0 finds it, taking a value only when
// it is strictly greater than the best so far: the lowest index wins a tie.
size_t mt_argmax(const float* values, size_t count);
// The same with 16-byte vectors, whatever the processor has: what mt_argmax runs without AVX2.
size_t mt_argmax_128(const float* values, size_t count);
