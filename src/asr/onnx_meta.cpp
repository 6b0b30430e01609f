#include "asr/onnx_meta.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
// Protobuf wire types and the field numbers read here.
constexpr int kWireVarint = 0, kWire64 = 1, kWireLen = 2, kWire32 = 5;
constexpr uint32_t kModelIrVersion = 1, kModelGraph = 7, kModelMetadata = 14;
constexpr uint32_t kGraphOutput = 12;
constexpr uint32_t kEntryKey = 1, kEntryValue = 2;

struct Reader {
    FILE* f;
    uint64_t pos;
    uint64_t size;
};

bool read_byte(Reader* r, uint64_t end, unsigned char* out) {
    if (r->pos >= end) return false;
    int c = fgetc(r->f);
    if (c == EOF) return false;
    ++r->pos;
    *out = (unsigned char)c;
    return true;
}

bool read_varint(Reader* r, uint64_t end, uint64_t* out) {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        unsigned char b;
        if (!read_byte(r, end, &b)) return false;
        v |= (uint64_t)(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            *out = v;
            return true;
        }
    }
    return false;
}

bool seek_to(Reader* r, uint64_t pos) {
    if (pos > r->size || fseeko(r->f, (off_t)pos, SEEK_SET) != 0) return false;
    r->pos = pos;
    return true;
}

// One field header within [pos, end); for length-delimited fields `len` is the payload size,
// already checked to lie inside `end`.
struct Field {
    uint32_t number;
    int wire;
    uint64_t value;  // varint value or payload length
};

bool read_field(Reader* r, uint64_t end, Field* out) {
    uint64_t key;
    if (!read_varint(r, end, &key)) return false;
    out->number = (uint32_t)(key >> 3);
    out->wire = (int)(key & 7);
    if (out->number == 0) return false;
    switch (out->wire) {
    case kWireVarint:
        return read_varint(r, end, &out->value);
    case kWire64:
        out->value = 8;
        return end - r->pos >= 8;
    case kWire32:
        out->value = 4;
        return end - r->pos >= 4;
    case kWireLen:
        return read_varint(r, end, &out->value) && out->value <= end - r->pos;
    default:
        return false;  // groups and reserved wire types never occur in ONNX files
    }
}

// Skips the payload of a field whose header was just read.
bool skip_payload(Reader* r, const Field& f) {
    return f.wire == kWireVarint || seek_to(r, r->pos + f.value);
}

bool read_text(Reader* r, uint64_t len, char* out, size_t cap) {
    size_t keep = len < cap - 1 ? (size_t)len : cap - 1;
    if (keep && fread(out, 1, keep, r->f) != keep) return false;
    out[keep] = 0;
    r->pos += keep;
    return seek_to(r, r->pos + (len - keep));
}

bool read_entry(Reader* r, uint64_t end, OnnxMeta* out) {
    char key[kOnnxKeyCap] = "";
    char value[kOnnxValueCap] = "";
    while (r->pos < end) {
        Field f;
        if (!read_field(r, end, &f)) return false;
        if (f.wire == kWireLen && f.number == kEntryKey) {
            if (!read_text(r, f.value, key, sizeof key)) return false;
        } else if (f.wire == kWireLen && f.number == kEntryValue) {
            if (!read_text(r, f.value, value, sizeof value)) return false;
        } else if (!skip_payload(r, f)) {
            return false;
        }
    }
    if (out->meta_count < kOnnxMaxMeta) {
        memcpy(out->keys[out->meta_count], key, sizeof key);
        memcpy(out->values[out->meta_count], value, sizeof value);
        ++out->meta_count;
    }
    return true;
}

bool read_graph(Reader* r, uint64_t end, OnnxMeta* out) {
    while (r->pos < end) {
        Field f;
        if (!read_field(r, end, &f)) return false;
        if (f.wire == kWireLen && f.number == kGraphOutput) ++out->graph_outputs;
        if (!skip_payload(r, f)) return false;
    }
    return true;
}

bool read_model(Reader* r, OnnxMeta* out, const char** why) {
    while (r->pos < r->size) {
        Field f;
        if (!read_field(r, r->size, &f)) {
            *why = "不是完整的 ONNX 模型";
            return false;
        }
        bool ok = true;
        if (f.wire == kWireVarint && f.number == kModelIrVersion) {
            out->ir_version = f.value > 0 && f.value < 1000 ? (int)f.value : 0;
        } else if (f.wire == kWireLen && f.number == kModelGraph) {
            out->has_graph = 1;
            ok = read_graph(r, r->pos + f.value, out);
        } else if (f.wire == kWireLen && f.number == kModelMetadata) {
            ok = read_entry(r, r->pos + f.value, out);
        } else {
            ok = skip_payload(r, f);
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
}  // namespace

int onnx_read_meta(const char* path, OnnxMeta* out, char* why, size_t why_cap) {
    memset(out, 0, sizeof *out);
    FILE* f = fopen(path, "rb");
    if (!f) {
        snprintf(why, why_cap, "文件打不开");
        return 1;
    }
    Reader r{f, 0, 0};
    const char* reason = "文件读不出";
    bool ok = fseeko(f, 0, SEEK_END) == 0;
    if (ok) {
        off_t size = ftello(f);
        ok = size > 0 && fseeko(f, 0, SEEK_SET) == 0;
        r.size = ok ? (uint64_t)size : 0;
        if (size == 0) reason = "文件为空";
    }
    if (ok) ok = read_model(&r, out, &reason);
    fclose(f);
    if (!ok) snprintf(why, why_cap, "%s", reason);
    return ok ? 0 : 1;
}

const char* onnx_meta_value(const OnnxMeta* meta, const char* key) {
    for (int i = 0; i < meta->meta_count; ++i)
        if (strcmp(meta->keys[i], key) == 0) return meta->values[i];
    return nullptr;
}
