#include "asr/onnx_meta.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
// Protobuf wire types and the field numbers read here.
constexpr int kWireVarint = 0, kWire64 = 1, kWireLen = 2, kWire32 = 5;
constexpr uint32_t kModelIrVersion = 1, kModelGraph = 7, kModelMetadata = 14;
constexpr uint32_t kGraphInput = 11, kGraphOutput = 12;
constexpr uint32_t kValueInfoType = 2, kTypeTensor = 1, kTensorShape = 2, kShapeDim = 1, kDimValue = 1;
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

// Keeps the first cap - 1 bytes of a string field; counts "|" over all of it when `bars` is given.
bool read_text(Reader* r, uint64_t len, char* out, size_t cap, long long* bars) {
    size_t kept = 0;
    uint64_t start = r->pos;
    char buf[4096];
    for (uint64_t left = len; left > 0;) {
        size_t n = left < sizeof buf ? (size_t)left : sizeof buf;
        if (fread(buf, 1, n, r->f) != n) return false;
        r->pos += n;
        left -= n;
        for (size_t i = 0; i < n; ++i) {
            if (kept + 1 < cap) out[kept++] = buf[i];
            if (bars && buf[i] == '|') ++*bars;
        }
        if (!bars && kept + 1 >= cap) break;  // nothing more to count: skip the rest
        if (left == 0) break;
    }
    out[kept] = 0;
    return seek_to(r, start + len);
}

// Descends into the length-delimited field `number` of the message ending at `end`: leaves the
// reader at its payload and returns its end, or 0 when the message has no such field.
uint64_t enter(Reader* r, uint64_t end, uint32_t number) {
    while (r->pos < end) {
        Field f;
        if (!read_field(r, end, &f)) return 0;
        if (f.wire == kWireLen && f.number == number) return r->pos + f.value;
        if (!skip_payload(r, f)) return 0;
    }
    return 0;
}

// Dimension 1 of a ValueInfoProto's tensor shape; -1 when absent or symbolic.
long long read_dim1(Reader* r, uint64_t end) {
    if (!(end = enter(r, end, kValueInfoType)) || !(end = enter(r, end, kTypeTensor)) ||
        !(end = enter(r, end, kTensorShape)))
        return -1;
    for (int index = 0; r->pos < end; ++index) {
        uint64_t dim_end = enter(r, end, kShapeDim);
        if (!dim_end) return -1;
        if (index == 1) {
            Field f;
            bool fixed = read_field(r, dim_end, &f) && f.wire == kWireVarint && f.number == kDimValue;
            return fixed && f.value < (1u << 30) ? (long long)f.value : -1;
        }
        if (!seek_to(r, dim_end)) return -1;
    }
    return -1;
}
bool read_entry(Reader* r, uint64_t end, OnnxMeta* out) {
    char key[kOnnxKeyCap] = "";
    char value[kOnnxValueCap] = "";
    long long bars = 0;
    while (r->pos < end) {
        Field f;
        if (!read_field(r, end, &f)) return false;
        if (f.wire == kWireLen && f.number == kEntryKey) {
            if (!read_text(r, f.value, key, sizeof key, nullptr)) return false;
        } else if (f.wire == kWireLen && f.number == kEntryValue) {
            bars = 0;
            if (!read_text(r, f.value, value, sizeof value, &bars)) return false;
        } else if (!skip_payload(r, f)) {
            return false;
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

bool read_graph(Reader* r, uint64_t end, OnnxMeta* out) {
    while (r->pos < end) {
        Field f;
        if (!read_field(r, end, &f)) return false;
        if (f.wire == kWireLen && f.number == kGraphOutput) ++out->graph_outputs;
        uint64_t next = r->pos + f.value;
        if (f.wire == kWireLen && f.number == kGraphInput && out->graph_inputs++ == 0) {
            out->input_dim1 = read_dim1(r, next);
            if (!seek_to(r, next)) return false;
        } else if (!skip_payload(r, f)) {
            return false;
        }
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
    out->input_dim1 = -1;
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

long long onnx_meta_bars(const OnnxMeta* meta, const char* key) {
    for (int i = 0; i < meta->meta_count; ++i)
        if (strcmp(meta->keys[i], key) == 0) return meta->bars[i];
    return -1;
}
