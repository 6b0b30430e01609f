// A small, bounded reader of what the model checks need from an ONNX file: the ModelProto's
// metadata_props, the number of graph inputs and outputs, the element types and second dimension of the first
// inputs and the shape of the first output. It streams the file and
// seeks over everything else (weights included), so a large model costs a few reads; no protobuf library is involved.
#pragma once
#include <cstddef>

#include "base/pb_wire.h"
#include "base/ui_text.h"

constexpr int kOnnxMaxMeta = 64;
constexpr int kOnnxKeyCap = 64;
constexpr int kOnnxValueCap = 256;  // values are kept cut to this; long vocabularies only need presence
constexpr int kOnnxTypedInputs = 4;
constexpr int kOnnxInt32 = 6;  // TensorProto.INT32

struct OnnxMeta {
    int ir_version;
    int has_graph;
    int graph_outputs;
    int graph_inputs;
    long long input_dim1;               // fixed size of dimension 1 of the first graph input, or -1
    int input_types[kOnnxTypedInputs];  // element type of the first inputs (TensorProto codes), 0 when not given
    int output_rank;                    // rank of the first graph output, -1 when it declares no shape
    long long output_last_dim;          // fixed size of that output's last dimension, or -1
    int meta_count;
    char keys[kOnnxMaxMeta][kOnnxKeyCap];
    char values[kOnnxMaxMeta][kOnnxValueCap];
    long long bars[kOnnxMaxMeta];  // "|" characters in the whole value (list lengths)
};

// Looks for `items` (at most 32) among the "|"-separated items of the whole value of `key`, however long the
// value is; bit i of `found` is set when items[i] is one of them.
struct OnnxListProbe {
    const char* key;
    const char* const* items;
    int count;
    unsigned found;
};

// Reads `path`. 0 on success; otherwise non-zero with the reason in `why` (a kUiCheck* text).
int onnx_read_meta(const char* path, OnnxMeta* out, UiText* why);
// The same, filling each probe's `found` on the way.
int onnx_read_meta_probed(const char* path, OnnxMeta* out, OnnxListProbe* probes, int probe_count, UiText* why);
// The same from any source of bytes (a file, a buffer).
int onnx_read_meta_source(const PbSource* source, OnnxMeta* out, UiText* why);
// The (possibly cut) value stored for `key`, or null when the key is absent.
const char* onnx_meta_value(const OnnxMeta* meta, const char* key);
// How many "|" the whole value of `key` holds, or -1 when the key is absent.
long long onnx_meta_bars(const OnnxMeta* meta, const char* key);
