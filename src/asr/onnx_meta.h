// A small, bounded reader of what the model checks need from an ONNX file: the ModelProto's
// metadata_props and the number of graph outputs. It streams the file and seeks over everything
// else (weights included), so a large model costs a few reads; no protobuf library is involved.
#pragma once
#include <cstddef>

constexpr int kOnnxMaxMeta = 64;
constexpr int kOnnxKeyCap = 64;
constexpr int kOnnxValueCap = 256;  // values are kept cut to this; long vocabularies only need presence

struct OnnxMeta {
    int ir_version;
    int has_graph;
    int graph_outputs;
    int meta_count;
    char keys[kOnnxMaxMeta][kOnnxKeyCap];
    char values[kOnnxMaxMeta][kOnnxValueCap];
};

// Reads `path`. 0 on success; otherwise non-zero with a short reason in `why`.
int onnx_read_meta(const char* path, OnnxMeta* out, char* why, size_t why_cap);
// The (possibly cut) value stored for `key`, or null when the key is absent.
const char* onnx_meta_value(const OnnxMeta* meta, const char* key);
