#include "asr/onnx_meta.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/engine_error.h"
#include "platform/platform.h"

namespace {
// The fields read here.
constexpr uint64_t kModelIrVersion = 1, kModelGraph = 7, kModelMetadata = 14;
constexpr uint64_t kGraphInput = 11, kGraphOutput = 12;
constexpr uint64_t kValueInfoType = 2, kTypeTensor = 1, kTensorShape = 2, kShapeDim = 1, kDimValue = 1;
constexpr uint64_t kEntryKey = 1, kEntryValue = 2;
// protobuf cannot write a message of 2 GiB or more; weights beyond that live in other files.
constexpr uint64_t kOnnxMaxFileBytes = 0x7FFFFFFF;

bool is_message(const PbField& f, uint64_t number) { return f.wire == kPbLen && f.number == number; }

// Keeps the first cap - 1 bytes of the string field `f`; counts "|" over all of it when `bars`
// is given.
bool read_text(PbReader* r, const PbField& f, char* out, size_t cap, long long* bars) {
    size_t kept = 0;
    PbNest nest = pb_enter(r, &f);
    char buf[4096];
    while (pb_more(r)) {
        uint64_t left = nest.end - r->pos;
        size_t n = left < sizeof buf ? (size_t)left : sizeof buf;
        if (pb_read(r, buf, n) != kOk) return false;
        for (size_t i = 0; i < n; ++i) {
            if (kept + 1 < cap) out[kept++] = buf[i];
            if (bars && buf[i] == '|') ++*bars;
        }
        if (!bars && kept + 1 >= cap) break;  // nothing more to count: skip the rest
    }
    out[kept] = 0;
    pb_leave(r, &nest);
    return true;
}

// Descends into the first length-delimited field `number` of the message being read; false
// when the message has no such field or is unreadable before it.
bool enter(PbReader* r, uint64_t number, PbNest* nest) {
    while (pb_more(r)) {
        PbField f;
        if (pb_field(r, &f) != kOk) return false;
        if (is_message(f, number)) {
            *nest = pb_enter(r, &f);
            return true;
        }
        pb_skip(r, &f);
    }
    return false;
}

// Dimension 1 of a ValueInfoProto's tensor shape; -1 when absent or symbolic. Leaves the reader
// anywhere inside the ValueInfoProto: the caller leaves it as a whole.
long long read_dim1(PbReader* r) {
    PbNest nest;
    if (!enter(r, kValueInfoType, &nest) || !enter(r, kTypeTensor, &nest) || !enter(r, kTensorShape, &nest)) return -1;
    for (int index = 0; pb_more(r); ++index) {
        if (!enter(r, kShapeDim, &nest)) return -1;
        if (index == 1) {
            PbField f;
            bool fixed = pb_field(r, &f) == kOk && f.wire == kPbVarint && f.number == kDimValue;
            return fixed && f.value < (1u << 30) ? (long long)f.value : -1;
        }
        pb_leave(r, &nest);
    }
    return -1;
}

bool read_entry(PbReader* r, OnnxMeta* out) {
    char key[kOnnxKeyCap] = "";
    char value[kOnnxValueCap] = "";
    long long bars = 0;
    while (pb_more(r)) {
        PbField f;
        if (pb_field(r, &f) != kOk) return false;
        if (is_message(f, kEntryKey)) {
            if (!read_text(r, f, key, sizeof key, nullptr)) return false;
        } else if (is_message(f, kEntryValue)) {
            bars = 0;
            if (!read_text(r, f, value, sizeof value, &bars)) return false;
        } else {
            pb_skip(r, &f);
        }
    }
    if (out->meta_count < kOnnxMaxMeta) {
        memcpy(out->keys[out->meta_count], key, sizeof key);
        memcpy(out->values[out->meta_count], value, sizeof value);
        out->bars[out->meta_count] = bars;
        ++out->meta_count;
    }
    return true;
}

bool read_graph(PbReader* r, OnnxMeta* out) {
    while (pb_more(r)) {
        PbField f;
        if (pb_field(r, &f) != kOk) return false;
        if (is_message(f, kGraphOutput)) ++out->graph_outputs;
        if (is_message(f, kGraphInput) && out->graph_inputs++ == 0) {
            PbNest input = pb_enter(r, &f);
            out->input_dim1 = read_dim1(r);
            pb_leave(r, &input);
        } else {
            pb_skip(r, &f);
        }
    }
    return true;
}

bool read_model(PbReader* r, OnnxMeta* out, const char** why) {
    while (pb_more(r)) {
        PbField f;
        bool ok = pb_field(r, &f) == kOk;
        if (ok && f.wire == kPbVarint && f.number == kModelIrVersion) {
            out->ir_version = f.value > 0 && f.value < 1000 ? (int)f.value : 0;
        } else if (ok && (is_message(f, kModelGraph) || is_message(f, kModelMetadata))) {
            PbNest nest = pb_enter(r, &f);
            if (f.number == kModelGraph) {
                out->has_graph = 1;
                ok = read_graph(r, out);
            } else {
                ok = read_entry(r, out);
            }
            pb_leave(r, &nest);
        } else if (ok) {
            pb_skip(r, &f);
        }
        if (!ok) {
            *why = "不是完整的 ONNX 模型";
            return false;
        }
    }
    if (!out->ir_version || !out->has_graph) {
        *why = "不是 ONNX 模型";
        return false;
    }
    return true;
}

void clear(OnnxMeta* out) {
    memset(out, 0, sizeof *out);
    out->input_dim1 = -1;
}
}  // namespace

int onnx_read_meta_source(const PbSource* source, OnnxMeta* out, char* why, size_t why_cap) {
    clear(out);
    const char* reason = "文件为空";
    PbReader r;
    pb_reader_init(&r, source);
    if (source->size > 0 && read_model(&r, out, &reason)) return kOk;
    snprintf(why, why_cap, "%s", reason);
    return kErrBadFile;
}

int onnx_read_meta(const char* path, OnnxMeta* out, char* why, size_t why_cap) {
    clear(out);
    PbFile file;
    int rc = pb_file_open(&file, path, kOnnxMaxFileBytes);
    if (rc != kReadOk) {
        const char* reason = rc == kReadMissing    ? "文件打不开"
                             : rc == kReadEmpty    ? "文件为空"
                             : rc == kReadTooLarge ? "文件太大"
                                                   : "文件读不出";
        snprintf(why, why_cap, "%s", reason);
        return kErrBadFile;
    }
    rc = onnx_read_meta_source(&file.source, out, why, why_cap);
    pb_file_close(&file);
    return rc;
}

const char* onnx_meta_value(const OnnxMeta* meta, const char* key) {
    for (int i = 0; i < meta->meta_count; ++i)
        if (strcmp(meta->keys[i], key) == 0) return meta->values[i];
    return nullptr;
}

long long onnx_meta_bars(const OnnxMeta* meta, const char* key) {
    for (int i = 0; i < meta->meta_count; ++i)
        if (strcmp(meta->keys[i], key) == 0) return meta->bars[i];
    return -1;
}
