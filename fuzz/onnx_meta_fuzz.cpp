// Any bytes as an ONNX model, read in memory through the same reader as files: it stays inside
// the data, and what it accepts is a record the model checks can use as it is (counts in range,
// every key and value a terminated string).
// Seeds in fuzz/corpus/onnx_meta: the small models the tests generate and one the onnx package
// wrote with more metadata. Give a scratch folder first, as libFuzzer adds to the first folder:
// `build-fuzz/fuzz_onnx_meta scratch/ fuzz/corpus/onnx_meta -max_total_time=600`.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "asr/onnx_meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PbSource source = pb_source_memory(data, size);
    OnnxMeta meta;
    UiText why = kUiNone;
    if (onnx_read_meta_source(&source, &meta, &why) != 0) {
        if (ui_text_in(kUiLangZh, why)[0] == 0) abort();
        return 0;
    }
    if (meta.ir_version <= 0 || !meta.has_graph || meta.meta_count < 0 || meta.meta_count > kOnnxMaxMeta) abort();
    if (meta.graph_inputs < 0 || meta.graph_outputs < 0 || meta.input_dim1 < -1) abort();
    if (meta.graph_inputs == 0 && meta.input_dim1 != -1) abort();
    for (int i = 0; i < meta.meta_count; ++i) {
        if (strnlen(meta.keys[i], kOnnxKeyCap) == kOnnxKeyCap) abort();
        if (strnlen(meta.values[i], kOnnxValueCap) == kOnnxValueCap || meta.bars[i] < 0) abort();
        if (onnx_meta_value(&meta, meta.keys[i]) == nullptr) abort();
    }
    return 0;
}
