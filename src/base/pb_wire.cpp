/*
 * Walks protobuf wire data field by field, from memory or a file, through a window buffer kept in
 * the reader. A caller loops on pb_more and pb_field, and must consume the payload of a
 * length-delimited field with pb_read, pb_skip or pb_enter and pb_leave before asking for the next
 * field. The reader's end marks the innermost open message and bounds each read. The source must
 * outlive the reader, which keeps only a pointer to it.
 */
#include "base/pb_wire.h"

#include <cstdio>
#include <cstring>

#include "base/engine_error.h"
#include "platform/platform.h"

namespace {
// Checks no range itself; fill never asks for bytes beyond the source's size.
int memory_read(void* ctx, uint64_t offset, void* out, size_t n) {
    memcpy(out, (const unsigned char*)ctx + offset, n);
    return kOk;
}

int file_read(void* ctx, uint64_t offset, void* out, size_t n) {
    FILE* f = (FILE*)ctx;
    // Offsets stay below the cap, which pb_file_open keeps within what fseek takes.
    if (fseek(f, (long)offset, SEEK_SET) != 0 || fread(out, 1, n, f) != n) return kErrUnavailable;
    return kOk;
}

// Makes pos readable from the buffer; the caller has checked pos < end.
int fill(PbReader* r) {
    if (r->pos >= r->buf_at && r->pos < r->buf_at + r->buf_len) return kOk;
    // Bounded by the whole source rather than r->end, so the window stays useful after a nested
    // message is left.
    uint64_t left = r->source->size - r->pos;
    size_t n = left < kPbBufferBytes ? (size_t)left : kPbBufferBytes;
    // Emptied before the read: a failed read may have overwritten part of buf, and the old window
    // must not pass as valid.
    r->buf_len = 0;
    if (r->source->read(r->source->ctx, r->pos, r->buf, n) != kOk) return kErrUnavailable;
    r->buf_at = r->pos;
    r->buf_len = n;
    return kOk;
}

int next_byte(PbReader* r, unsigned* out) {
    if (r->pos >= r->end) return kErrBadFile;
    if (int rc = fill(r); rc != kOk) return rc;
    *out = r->buf[r->pos++ - r->buf_at];
    return kOk;
}

// Seven bits a byte, low bits first. The tenth byte holds only bit 63: anything above 1 there
// (a further byte included) does not fit 64 bits, and is refused rather than cut.
int read_varint(PbReader* r, uint64_t* out) {
    // For example 0xAC 0x02 gives 0x2C + (2 << 7) = 44 + 256 = 300.
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        unsigned b;
        if (int rc = next_byte(r, &b); rc != kOk) return rc;
        if (shift == 63 && b > 1) return kErrBadFile;
        v |= (uint64_t)(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            *out = v;
            return kOk;
        }
    }
}

int read_fixed(PbReader* r, int bytes, uint64_t* out) {
    unsigned char raw[8];
    if (int rc = pb_read(r, raw, (size_t)bytes); rc != kOk) return rc;
    uint64_t v = 0;
    // Built from the last byte down, which reads little-endian data the same way on any host.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | raw[i];
    *out = v;
    return kOk;
}
}  // namespace

PbSource pb_source_memory(const void* data, size_t size) { return PbSource{memory_read, size, (void*)data}; }

int pb_file_open(PbFile* file, const char* path, uint64_t max_bytes) {
    // A long is all fseek takes; no file this program reads comes near 2 GiB.
    constexpr uint64_t kSeekable = 0x7FFFFFFF;
    if (max_bytes > kSeekable) max_bytes = kSeekable;
    // Set before anything can fail, so pb_file_close may follow a failed open.
    file->handle = nullptr;
    file->source = PbSource{file_read, 0, nullptr};
    FILE* f = fopen(path, "rb");
    if (!f) return kReadMissing;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    int rc = size < 0 ? kReadError : size == 0 ? kReadEmpty : (uint64_t)size > max_bytes ? kReadTooLarge : kReadOk;
    if (rc != kReadOk) {
        fclose(f);
        return rc;
    }
    setvbuf(f, nullptr, _IONBF, 0);  // the reader buffers; a second buffer would only copy
    file->handle = f;
    file->source = PbSource{file_read, (uint64_t)size, f};
    return kReadOk;
}

void pb_file_close(PbFile* file) {
    if (file->handle) fclose((FILE*)file->handle);
    file->handle = nullptr;
    file->source.ctx = nullptr;
}

void pb_reader_init(PbReader* r, const PbSource* source) {
    r->source = source;
    r->pos = 0;
    r->end = source->size;
    r->buf_at = 0;
    r->buf_len = 0;
}

bool pb_more(const PbReader* r) { return r->pos < r->end; }

int pb_field(PbReader* r, PbField* f) {
    uint64_t key;
    if (int rc = read_varint(r, &key); rc != kOk) return rc;
    // The low three bits are the wire type: key 0x12 is field 2 with wire type 2.
    f->number = key >> 3;
    f->wire = (int)(key & 7);
    f->value = 0;
    f->len = 0;
    if (f->number == 0) return kErrBadFile;
    switch (f->wire) {
    case kPbVarint: return read_varint(r, &f->value);
    case kPbFixed64: return read_fixed(r, 8, &f->value);
    case kPbFixed32: return read_fixed(r, 4, &f->value);
    case kPbLen:
        if (int rc = read_varint(r, &f->len); rc != kOk) return rc;
        // Compared with what is left, since pos + len could overflow for a huge length.
        return f->len <= r->end - r->pos ? kOk : kErrBadFile;
    default: return kErrBadFile;  // groups (long deprecated) and unassigned wire types
    }
}

// len is 0 for numeric fields, whose value is already read, so skipping one moves nothing. The
// buffer is refilled only at the next read.
void pb_skip(PbReader* r, const PbField* f) { r->pos += f->len; }

int pb_read(PbReader* r, void* out, size_t n) {
    // Refused before any byte is copied. A source that fails later leaves pos after the part
    // already read.
    if (n > r->end - r->pos) return kErrBadFile;
    unsigned char* dst = (unsigned char*)out;
    // Data may span several windows, so each round copies what the current one holds.
    while (n > 0) {
        if (int rc = fill(r); rc != kOk) return rc;
        size_t at = (size_t)(r->pos - r->buf_at);
        size_t take = r->buf_len - at < n ? r->buf_len - at : n;
        memcpy(dst, r->buf + at, take);
        dst += take;
        r->pos += take;
        n -= take;
    }
    return kOk;
}

// Call it right after pb_field returned this length-delimited field, while pos is at its payload.
// pb_field has checked the length, so the new end lies within the old one.
PbNest pb_enter(PbReader* r, const PbField* f) {
    PbNest nest{r->pos + f->len, r->end};
    r->end = nest.end;
    return nest;
}

void pb_leave(PbReader* r, const PbNest* nest) {
    // Jumps to the message's end even when fields in it were left unread. Nested messages must be
    // left innermost first, or end is restored wrongly.
    r->pos = nest->end;
    r->end = nest->outer;
}
