// The protobuf wire format, read field by field from a source of bytes: a buffer in memory or a
// file read a few kilobytes at a time (a model of hundreds of megabytes costs a few reads). The
// formats built on it (ONNX, SentencePiece) say which fields they want; everything else is skipped.
#pragma once
#include <cstddef>
#include <cstdint>

// Where the bytes come from: `read` fills `out` with exactly `n` bytes at `offset` (inside
// `size`) and returns kOk, or another result code when it cannot.
struct PbSource {
    int (*read)(void* ctx, uint64_t offset, void* out, size_t n);
    uint64_t size;
    void* ctx;
};

// The bytes of `data` as a source; they must outlive it.
PbSource pb_source_memory(const void* data, size_t size);

// A file as a source, no larger than the cap given when it was opened.
struct PbFile {
    PbSource source;
    void* handle;
};
// Opens `path`; returns a PlatReadResult (kReadOk, kReadMissing when it cannot be opened,
// kReadEmpty, kReadTooLarge beyond `max_bytes`, kReadError). Only kReadOk needs pb_file_close.
int pb_file_open(PbFile* file, const char* path, uint64_t max_bytes);
void pb_file_close(PbFile* file);

enum PbWireType { kPbVarint = 0, kPbFixed64 = 1, kPbLen = 2, kPbFixed32 = 5 };

// One field header. Varint and fixed-width values are read with it; a length-delimited payload
// is left in place for pb_enter, pb_read or pb_skip.
struct PbField {
    uint64_t number;
    int wire;        // a PbWireType
    uint64_t value;  // the varint, or the fixed32/fixed64 value (little-endian in the file)
    uint64_t len;    // payload size of a length-delimited field, within its message; else 0
};

constexpr size_t kPbBufferBytes = 4096;

// Reads one message of a source; sub-messages narrow it with pb_enter.
struct PbReader {
    const PbSource* source;
    uint64_t pos;  // offset of the next byte
    uint64_t end;  // end of the message being read
    uint64_t buf_at;
    size_t buf_len;
    unsigned char buf[kPbBufferBytes];
};

// The whole source as one message.
void pb_reader_init(PbReader* r, const PbSource* source);
// Whether the message being read has bytes left.
bool pb_more(const PbReader* r);
// The next field header: kOk; kErrBadFile when it is cut short, its number is 0, its varint
// does not fit 64 bits, its payload runs past the message, or its wire type is a group (3, 4)
// or unassigned (6, 7); kErrUnavailable when the source cannot be read.
int pb_field(PbReader* r, PbField* f);
// Past the payload of a length-delimited field (nothing to do for the others).
void pb_skip(PbReader* r, const PbField* f);
// Copies the next `n` bytes of the message to `out`: kOk, kErrBadFile when fewer remain.
int pb_read(PbReader* r, void* out, size_t n);

// A sub-message entered, to be left with pb_leave.
struct PbNest {
    uint64_t end;    // end of the sub-message
    uint64_t outer;  // end of the message around it
};
// Reads the payload of length-delimited field `f`, just read by pb_field, as a message of its own.
PbNest pb_enter(PbReader* r, const PbField* f);
// Past the rest of the sub-message (and any entered inside it), back in the message around it.
void pb_leave(PbReader* r, const PbNest* nest);
