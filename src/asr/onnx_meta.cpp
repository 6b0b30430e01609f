/*
 * Streams through an ONNX file's protobuf fields and keeps only what the model checks need: the
 * metadata entries, the counts of graph inputs and outputs, and a few tensor types and shapes. A
 * read first clears the result, then read_model walks the top level and hands each graph to
 * read_graph and each metadata entry to read_entry. They share one PbReader, whose current message
 * is set by pb_enter and given up by pb_leave, so a nested read that succeeds has to be left
 * before its parent goes on. Optional probes are matched against "|"-separated values while the
 * bytes pass, because the stored copy of a value may be cut. A failed read can leave the result
 * partly filled; the lookups at the end work on a filled result.
 */
#include "asr/onnx_meta.h"

#include <cstdint>
#include <cstring>

#include "base/engine_error.h"
#include "platform/platform.h"

namespace {
// The fields read here.
constexpr uint64_t kModelIrVersion = 1, kModelGraph = 7, kModelMetadata = 14;
constexpr uint64_t kGraphInput = 11, kGraphOutput = 12;
constexpr uint64_t kValueInfoType = 2, kTypeTensor = 1, kTensorElemType = 1, kTensorShape = 2, kShapeDim = 1,
                   kDimValue = 1;
constexpr uint64_t kEntryKey = 1, kEntryValue = 2;
// protobuf cannot write a message of 2 GiB or more; weights beyond that live in other files.
constexpr uint64_t kOnnxMaxFileBytes = 0x7FFFFFFF;

// Strings share this wire type with nested messages, so metadata keys and values are recognised
// here too.
bool is_message(const PbField& f, uint64_t number) { return f.wire == kPbLen && f.number == number; }

// Follows one "|"-separated value byte by byte: `alive` holds the items still equal to the
// current list item so far.
struct ListMatch {
    OnnxListProbe* probe;
    // Bit i stands for probe->items[i].
    unsigned alive;
    // Bytes of the current list item consumed so far, which is also the index into each item still
    // alive.
    size_t pos;
};

void match_start(ListMatch* m) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case; 5 items give 0x1F.
    m->alive = m->probe->count >= 32 ? ~0u : (1u << m->probe->count) - 1;
    m->pos = 0;
}

void match_byte(ListMatch* m, char c) {
    OnnxListProbe* p = m->probe;
    for (int i = 0; i < p->count && i < 32; ++i) {
        unsigned bit = 1u << i;
        if (!(m->alive & bit)) continue;
        // An item still alive has matched `pos` bytes, so this index reaches its terminating NUL
        // at most.
        char want = p->items[i][m->pos];
        // A "|" matches only an item that ends here too. With items "a" and "ab" and the value
        // "ab|", the "b" drops "a", and the "|" then marks "ab" as found.
        if (c == '|' ? want == 0 : want != 0 && want == c) {
            if (c == '|') p->found |= bit;
        } else {
            m->alive &= ~bit;
        }
    }
    if (c == '|') {
        match_start(m);
    } else {
        ++m->pos;
    }
}

// Keeps the first cap - 1 bytes of the string field `f`; counts "|" over all of it when `bars`
// is given and matches its list items when `match` is.
bool read_text(PbReader* r, const PbField& f, char* out, size_t cap, long long* bars, ListMatch* match) {
    size_t kept = 0;
    PbNest nest = pb_enter(r, &f);
    char buf[4096];
    if (match) match_start(match);
    while (pb_more(r)) {
        uint64_t left = nest.end - r->pos;
        size_t n = left < sizeof buf ? (size_t)left : sizeof buf;
        if (pb_read(r, buf, n) != kOk) return false;
        for (size_t i = 0; i < n; ++i) {
            // Leaves room for the NUL; bytes beyond that are still counted and matched below.
            if (kept + 1 < cap) out[kept++] = buf[i];
            if (bars && buf[i] == '|') ++*bars;
            if (match) match_byte(match, buf[i]);
        }
        if (!bars && !match && kept + 1 >= cap) break;  // nothing more to count: skip the rest
    }
    // It is not added to `bars`: "a|b|c" counts 2 bars for its 3 items.
    if (match) match_byte(match, '|');  // the last item ends with the value
    out[kept] = 0;
    pb_leave(r, &nest);
    return true;
}

// Descends into the first length-delimited field `number` of the message being read; false
// when the message has no such field or is unreadable before it.
bool enter(PbReader* r, uint64_t number, PbNest* nest) {
    // On success the reader stays inside the field found, and the caller has to leave it or a
    // message around it.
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

struct TensorInfo {
    int elem;           // TensorProto element type, 0 when not given
    int rank;           // -1 when no shape is declared
    long long dims[8];  // the first dimensions, -1 when symbolic
};

// The tensor type of a ValueInfoProto. Leaves the reader anywhere inside the ValueInfoProto: the
// caller leaves it as a whole.
TensorInfo read_tensor_info(PbReader* r) {
    TensorInfo t = {0, -1, {-1, -1, -1, -1, -1, -1, -1, -1}};
    PbNest nest;
    if (!enter(r, kValueInfoType, &nest) || !enter(r, kTypeTensor, &nest)) return t;
    while (pb_more(r)) {
        PbField f;
        if (pb_field(r, &f) != kOk) return t;
        if (f.wire == kPbVarint && f.number == kTensorElemType) {
            t.elem = f.value < 64 ? (int)f.value : 0;
        } else if (is_message(f, kTensorShape)) {
            PbNest shape = pb_enter(r, &f);
            // A shape without dimensions is a scalar of rank 0, unlike the -1 of an undeclared
            // shape.
            t.rank = 0;
            while (pb_more(r)) {
                PbField d;
                if (pb_field(r, &d) != kOk) return t;
                if (!is_message(d, kShapeDim)) {
                    pb_skip(r, &d);
                    continue;
                }
                PbNest dim = pb_enter(r, &d);
                PbField v;
                // Looks at the dimension's first field only; a symbolic name, an empty dimension
                // or a value of 2^30 or more makes it -1.
                bool fixed = pb_more(r) && pb_field(r, &v) == kOk && v.wire == kPbVarint && v.number == kDimValue &&
                             v.value < (1u << 30);
                // Dimensions past the eighth are counted in `rank` but not stored.
                if (t.rank < 8) t.dims[t.rank] = fixed ? (long long)v.value : -1;
                ++t.rank;
                pb_leave(r, &dim);
            }
            pb_leave(r, &shape);
        } else {
            pb_skip(r, &f);
        }
    }
    return t;
}

// Reads one key and value pair. If either field is repeated, the last one wins.
bool read_entry(PbReader* r, OnnxMeta* out, OnnxListProbe* probes, int probe_count) {
    char key[kOnnxKeyCap] = "";
    char value[kOnnxValueCap] = "";
    long long bars = 0;
    while (pb_more(r)) {
        PbField f;
        if (pb_field(r, &f) != kOk) return false;
        if (is_message(f, kEntryKey)) {
            if (!read_text(r, f, key, sizeof key, nullptr, nullptr)) return false;
        } else if (is_message(f, kEntryValue)) {
            // A repeated value replaces the earlier one, so its count starts afresh.
            bars = 0;
            // Writers put the key first, so the probe of this key is known by now.
            ListMatch match = {nullptr, 0, 0};
            for (int i = 0; i < probe_count; ++i)
                if (strcmp(probes[i].key, key) == 0) match.probe = &probes[i];
            if (!read_text(r, f, value, sizeof value, &bars, match.probe ? &match : nullptr)) return false;
        } else {
            pb_skip(r, &f);
        }
    }
    // Once the table is full further entries are dropped without an error, though their probes
    // have been matched by now.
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
        bool input = is_message(f, kGraphInput), output = is_message(f, kGraphOutput);
        // Every input and output is counted, but only the first few inputs and the first output
        // are looked into.
        int index = input ? out->graph_inputs++ : output ? out->graph_outputs++ : -1;
        if ((input && index < kOnnxTypedInputs) || (output && index == 0)) {
            PbNest nest = pb_enter(r, &f);
            TensorInfo t = read_tensor_info(r);
            // Returns to the graph from whatever depth read_tensor_info stopped at.
            pb_leave(r, &nest);
            if (input) out->input_types[index] = t.elem;
            // A first input of shape [1, 45, 80] gives 45, the number check_encoder compares with
            // "T".
            if (input && index == 0) out->input_dim1 = t.rank > 1 ? t.dims[1] : -1;
            if (output) {
                out->output_rank = t.rank;
                // Above rank 8 the last dimension was not stored, so it is reported as unknown.
                out->output_last_dim = t.rank > 0 && t.rank <= 8 ? t.dims[t.rank - 1] : -1;
            }
        } else {
            pb_skip(r, &f);
        }
    }
    return true;
}

bool read_model(PbReader* r, OnnxMeta* out, OnnxListProbe* probes, int probe_count, UiText* why) {
    while (pb_more(r)) {
        PbField f;
        bool ok = pb_field(r, &f) == kOk;
        if (ok && f.wire == kPbVarint && f.number == kModelIrVersion) {
            // A version outside 1 to 999 becomes 0, which the check after the loop treats as
            // missing.
            out->ir_version = f.value > 0 && f.value < 1000 ? (int)f.value : 0;
        } else if (ok && (is_message(f, kModelGraph) || is_message(f, kModelMetadata))) {
            PbNest nest = pb_enter(r, &f);
            if (f.number == kModelGraph) {
                out->has_graph = 1;
                ok = read_graph(r, out);
            } else {
                // The metadata field is repeated in the model, once for each entry.
                ok = read_entry(r, out, probes, probe_count);
            }
            pb_leave(r, &nest);
        } else if (ok) {
            pb_skip(r, &f);
        }
        if (!ok) {
            *why = kUiCheckNotWholeOnnx;
            return false;
        }
    }
    // Protobuf carries no signature, so bytes of another kind may happen to parse; a version and a
    // graph are both required.
    if (!out->ir_version || !out->has_graph) {
        *why = kUiCheckNotOnnx;
        return false;
    }
    return true;
}

void clear(OnnxMeta* out, OnnxListProbe* probes, int probe_count) {
    memset(out, 0, sizeof *out);
    // -1 means not declared, which a zeroed field could not tell from a real 0.
    out->input_dim1 = -1;
    out->output_rank = -1;
    out->output_last_dim = -1;
    for (int i = 0; i < probe_count; ++i) probes[i].found = 0;
}

// `why` has a meaning only on failure: it starts as the empty-file reason, and read_model replaces
// it when it refuses the content.
int read_source(const PbSource* source, OnnxMeta* out, OnnxListProbe* probes, int probe_count, UiText* why) {
    *why = kUiCheckFileEmpty;
    PbReader r;
    pb_reader_init(&r, source);
    if (source->size > 0 && read_model(&r, out, probes, probe_count, why)) return kOk;
    return kErrBadFile;
}
}  // namespace

int onnx_read_meta_source(const PbSource* source, OnnxMeta* out, UiText* why) {
    clear(out, nullptr, 0);
    return read_source(source, out, nullptr, 0, why);
}

// Every failure returns kErrBadFile, and `why` tells them apart. Each probe's `found` bits are
// cleared first, so probes can be reused.
int onnx_read_meta_probed(const char* path, OnnxMeta* out, OnnxListProbe* probes, int probe_count, UiText* why) {
    clear(out, probes, probe_count);
    PbFile file;
    int rc = pb_file_open(&file, path, kOnnxMaxFileBytes);
    if (rc != kReadOk) {
        *why = rc == kReadMissing    ? kUiCheckFileUnopenable
               : rc == kReadEmpty    ? kUiCheckFileEmpty
               : rc == kReadTooLarge ? kUiCheckFileTooLarge
                                     : kUiCheckFileUnreadable;
        return kErrBadFile;
    }
    rc = read_source(&file.source, out, probes, probe_count, why);
    pb_file_close(&file);
    return rc;
}

int onnx_read_meta(const char* path, OnnxMeta* out, UiText* why) {
    return onnx_read_meta_probed(path, out, nullptr, 0, why);
}

// The first entry with the key wins. The pointer leads into `meta`, so the next read into the same
// struct overwrites the text; model_check_punct copies the symbol before its second read for that
// reason.
const char* onnx_meta_value(const OnnxMeta* meta, const char* key) {
    for (int i = 0; i < meta->meta_count; ++i)
        if (strcmp(meta->keys[i], key) == 0) return meta->values[i];
    return nullptr;
}

// Counts the whole value even where the stored text was cut. A missing key gives -1, so a caller
// adding 1 gets 0 items.
long long onnx_meta_bars(const OnnxMeta* meta, const char* key) {
    for (int i = 0; i < meta->meta_count; ++i)
        if (strcmp(meta->keys[i], key) == 0) return meta->bars[i];
    return -1;
}
