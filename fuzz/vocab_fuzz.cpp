// Any bytes as "vocab.json": the scanner stays inside the data, the id list stays bounded, and
// every id turns back into text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mt/mt_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MtVocab vocab;
    if (vocab_parse(&vocab, (const char*)data, size) != 0) return 0;
    if (vocab.tokens_by_id.empty() || vocab.tokens_by_id.size() > (size_t)kMtMaxVocabId + 1) abort();
    // Ids taken from the input itself, including negative and out-of-range ones.
    int64_t ids[64];
    size_t count = 0;
    for (size_t at = 0; at + 2 <= size && count < 64; at += 2) {
        int16_t v;
        memcpy(&v, data + at, 2);
        ids[count++] = v;
    }
    std::string text = ids_to_text(&vocab, ids, count);
    if (!text.empty() && (text.front() == ' ' || text.back() == ' ')) abort();
    return 0;
}
