// Any bytes as "source.spm": the reader stays inside the data, and a table it accepts splits any
// text into pieces that cover the normalised text exactly (or into none, when its scores are so low
// that no split counts as reachable).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "mt/mt_tokenizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SpmModel spm;
    if (spm_parse(&spm, data, size) != 0) return 0;
    if (spm.pieces.empty() || spm.pieces.size() != spm.scores.size()) abort();
    // The input's own bytes as text hit the pieces of its table.
    std::string text((const char*)data, size);
    SpmScratch scratch;
    std::string_view normalized = spm_normalize(&spm, text.c_str(), &scratch);
    spm_segment(&spm, normalized, &scratch);
    std::string joined;
    for (std::string_view p : scratch.pieces) joined += p;
    if (!scratch.pieces.empty() && joined != normalized) abort();
    MtVocab vocab;
    int64_t ids[kMtMaxSourceIds];
    int n = text_to_ids(&spm, &vocab, text.c_str(), &scratch, ids);
    if (n < 0 || n > kMtMaxSourceIds || (n > 0 && ids[n - 1] != kMtEndId)) abort();
    return 0;
}
