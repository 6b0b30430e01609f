// The protobuf wire reader: every field form at its limits, damaged input, sub-messages, and the
// file source giving what the memory source gives on the same bytes.
#include "base/pb_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "base/engine_error.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {
// In these messages field 9 holds a sub-message; other length-delimited fields hold text.
constexpr uint64_t kNested = 9;

// Encodes recursively, low seven bits first, with 0x80 set on each byte that has another after it:
// 300 gives 0xAC 0x02. This is always the shortest form, so the tests spell longer or damaged
// forms out as raw bytes.
std::string varint(uint64_t v) {
    return v < 0x80 ? std::string(1, (char)v) : std::string(1, (char)(0x80 | (v & 0x7F))) + varint(v >> 7);
}

// The wire type takes the low three bits and the field number the bits above: key(9, 2) is 9 * 8 +
// 2 = 74, one byte. Numbers from 16 up need a longer key.
std::string key(uint64_t number, int wire) { return varint(number << 3 | (uint64_t)wire); }

// The fields of the message as text ("1:v5 2:\"ab\" 3:f32=7 9:{...}"); a refusal as "!code".
bool dump(PbReader* r, std::string* out) {
    // Puts a space between fields, but none at the start of the text or straight after an opening
    // brace.
    auto sep = [&] {
        if (!out->empty() && out->back() != '{') *out += ' ';
    };
    while (pb_more(r)) {
        PbField f;
        // The first refusal ends the dump. What was read before it stays in the text, so a good
        // field followed by a bad one gives "1:v1 !4".
        if (int rc = pb_field(r, &f); rc != kOk) {
            sep();
            *out += "!" + std::to_string(rc);
            return false;
        }
        sep();
        *out += std::to_string(f.number) + ":";
        if (f.wire == kPbVarint) *out += "v" + std::to_string(f.value);
        if (f.wire == kPbFixed32) *out += "f32=" + std::to_string(f.value);
        if (f.wire == kPbFixed64) *out += "f64=" + std::to_string(f.value);
        if (f.wire == kPbLen && f.number == kNested) {
            // Between enter and leave the reader's end is that of the sub-message, so pb_more in
            // the recursive call stops there and not at the end of the outer message.
            PbNest nest = pb_enter(r, &f);
            *out += "{";
            bool ok = dump(r, out);
            *out += "}";
            // After a refusal inside, the brace is closed but the reader is not taken back out.
            // Every outer level returns at once too, giving "9:{!4}".
            if (!ok) return false;
            pb_leave(r, &nest);
        } else if (f.wire == kPbLen) {
            // The allocation relies on pb_field having refused a length that runs past the
            // enclosing message. Without that, the case with length 2^64 - 1 would ask for a
            // string of that size.
            std::string text(f.len, '\0');
            if (int rc = pb_read(r, text.data(), text.size()); rc != kOk) {
                *out += "!" + std::to_string(rc);
                // A failure here leaves the field number in the text ("2:!code"), which tells it
                // from a refusal by pb_field, where no number is written.
                return false;
            }
            *out += "\"" + text + "\"";
        }
    }
    return true;
}

// The result of dump can be ignored because a refusal is already part of the text.
std::string dump_source(const PbSource* source) {
    PbReader r;
    pb_reader_init(&r, source);
    std::string out;
    dump(&r, &out);
    return out;
}

std::string dump_memory(const std::string& bytes) {
    PbSource source = pb_source_memory(bytes.data(), bytes.size());
    return dump_source(&source);
}

// The same bytes written to a file and read through the file source.
std::string dump_file(const TempDir& dir, const std::string& bytes) {
    std::string path = dir.file("m.pb");
    write_file(path, bytes);
    PbFile file;
    // The cap equals the file's size, which is still accepted. A failed open comes back as text
    // that matches no expected dump, so the comparison reports it.
    if (int rc = pb_file_open(&file, path.c_str(), bytes.size()); rc != kReadOk) return "open " + std::to_string(rc);
    // The dump has to finish before the close, as the source reads from the open file.
    std::string out = dump_source(&file.source);
    pb_file_close(&file);
    return out;
}

// Nine bytes that each announce another carry 9 * 7 = 63 bits, all ones here and all zeros in
// k809. A tenth byte has room for bit 63 alone, so 1 is the largest it may hold.
const std::string kFF9(9, '\xff');
const std::string k809(9, '\x80');

// A source that counts the bytes asked of it.
struct CountingSource {
    std::string bytes;
    uint64_t asked = 0;
};

// Copies without checking the range, so the reader must keep offset + n within the size given in
// its PbSource.
int counting_read(void* ctx, uint64_t offset, void* out, size_t n) {
    CountingSource* c = (CountingSource*)ctx;
    c->asked += n;
    memcpy(out, c->bytes.data() + offset, n);
    return kOk;
}
}  // namespace

TEST(PbWire, FieldsAtTheirLimitsAndDamaged) {
    struct Case {
        const char* what;
        // A zero byte is added as std::string(1, '\0') because a literal would end at it. Pieces
        // such as "\x01" + "abc" stay apart because the hex escape would otherwise take in the
        // letters.
        std::string bytes;
        // The exact text dump must give, for both sources. Since dump stops at the first refusal,
        // "!4" is followed by nothing but closing braces.
        const char* fields;
    } cases[] = {
        {"empty message", "", ""},
        {"varint 0", key(1, 0) + varint(0), "1:v0"},
        {"varint 127, 128", key(1, 0) + varint(127) + key(1, 0) + varint(128), "1:v127 1:v128"},
        {"longer form than needed", key(1, 0) + "\x80\x80" + std::string(1, '\0'), "1:v0"},
        {"largest of nine bytes", key(1, 0) + std::string(8, '\xff') + "\x7f", "1:v9223372036854775807"},
        {"ten bytes, last 1: bit 63", key(1, 0) + k809 + "\x01", "1:v9223372036854775808"},
        {"largest 64-bit value", key(1, 0) + kFF9 + "\x01", "1:v18446744073709551615"},
        {"tenth byte 2: beyond 64 bits", key(1, 0) + kFF9 + "\x02", "!4"},
        {"tenth byte 0x7f", key(1, 0) + k809 + "\x7f", "!4"},
        {"an eleventh byte", key(1, 0) + kFF9 + "\x81" + std::string(1, '\0'), "!4"},
        {"tenth byte 0x80, then 0", key(1, 0) + k809 + "\x80" + std::string(1, '\0'), "!4"},
        {"varint cut short", key(1, 0) + "\x80", "!4"},
        {"varint missing", key(1, 0), "!4"},
        {"key cut short", "\x80", "!4"},
        {"key beyond 64 bits", kFF9 + "\x03", "!4"},
        {"field number 0", key(0, 0) + varint(1), "!4"},
        {"highest field number", key(536870911, 0) + varint(1), "536870911:v1"},
        {"fixed32, little-endian", key(1, 5) + "\x01\x02\x03\x04", "1:f32=67305985"},
        {"fixed32 cut short", key(1, 5) + "\x01\x02\x03", "!4"},
        {"fixed64 all ones", key(1, 1) + std::string(8, '\xff'), "1:f64=18446744073709551615"},
        {"fixed64 cut short", key(1, 1) + std::string(7, '\xff'), "!4"},
        {"text", key(2, 2) + varint(3) + "abc", "2:\"abc\""},
        {"empty text", key(2, 2) + varint(0) + key(3, 0) + varint(1), "2:\"\" 3:v1"},
        {"length beyond the end", key(2, 2) + varint(4) + "abc", "!4"},
        {"length missing", key(2, 2), "!4"},
        {"length of 2^64 - 1", key(2, 2) + kFF9 + "\x01" + "abc", "!4"},
        {"start group", key(1, 0) + varint(1) + key(2, 3), "1:v1 !4"},
        {"end group", key(2, 4), "!4"},
        {"wire type 6", key(2, 6) + varint(1), "!4"},
        {"wire type 7", key(2, 7) + varint(1), "!4"},
        {"sub-message", key(9, 2) + varint(5) + key(1, 0) + varint(1) + key(2, 2) + varint(1) + "x",
         "9:{1:v1 2:\"x\"}"},
        {"sub-message in a sub-message, then more",
         key(9, 2) + varint(4) + key(9, 2) + varint(2) + key(1, 0) + varint(7) + key(2, 0) + varint(1),
         "9:{9:{1:v7}} 2:v1"},
        {"empty sub-message", key(9, 2) + varint(0) + key(1, 0) + varint(2), "9:{} 1:v2"},
        // The enclosing message goes on, but a field may not leave its sub-message.
        {"length beyond the sub-message", key(9, 2) + varint(3) + key(2, 2) + varint(5) + "a" + "bcde", "9:{!4}"},
        {"varint cut by the sub-message", key(9, 2) + varint(2) + key(1, 0) + "\x80" + "\x01", "9:{!4}"},
        {"fixed32 cut by the sub-message", key(9, 2) + varint(3) + key(1, 5) + "\x01\x02" + "\x03\x04", "9:{!4}"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(dump_memory(c.bytes), c.fields) << c.what;
        if (!c.bytes.empty()) {  // an empty file is refused on opening
            EXPECT_EQ(dump_file(dir, c.bytes), c.fields) << c.what << " (file)";
        }
    }
}

// Fields of every kind and size at every alignment to the reader's buffer: varints, fixed values
// and text that start before a buffer boundary and end after it, text longer than the buffer.
TEST(PbWire, FileSourceReadsAsMemoryAcrossTheBuffer) {
    // The fixed seed gives the same fields on every run, so a failure can be repeated.
    std::mt19937_64 rng(7);
    // Both grow together, field by field. Each entry in expected starts with a space, which fits
    // because a padding field is later put in front.
    std::string body, expected;
    while (body.size() < 3 * kPbBufferBytes) {
        uint64_t number = 1 + rng() % 8;  // never the sub-message field
        std::string field;
        switch (rng() % 4) {
        case 0: {
            // Shifting by 0 to 63 bits spreads the values over all magnitudes, so short and long
            // varints both occur. Unshifted random values would nearly all take nine or ten bytes.
            uint64_t v = rng() >> (rng() % 64);
            field = key(number, 0) + varint(v);
            expected += " " + std::to_string(number) + ":v" + std::to_string(v);
            break;
        }
        case 1: {
            uint32_t v = (uint32_t)rng();
            // The bytes are taken as they lie in memory, which is the wire's order on a
            // little-endian machine.
            field = key(number, 5) + std::string((const char*)&v, 4);
            expected += " " + std::to_string(number) + ":f32=" + std::to_string(v);
            break;
        }
        case 2: {
            uint64_t v = rng();
            field = key(number, 1) + std::string((const char*)&v, 8);
            expected += " " + std::to_string(number) + ":f64=" + std::to_string(v);
            break;
        }
        default: {
            // About two texts in three are under 40 bytes, possibly empty. The rest may reach
            // almost twice the buffer, so a single read can span more than one filling.
            std::string text(rng() % 3 ? rng() % 40 : rng() % (2 * kPbBufferBytes), 'a');
            // Varied letters make a read from the wrong offset visible, which a run of one letter
            // would hide.
            for (char& ch : text) ch = (char)('a' + rng() % 26);
            field = key(number, 2) + varint(text.size()) + text;
            expected += " " + std::to_string(number) + ":\"" + text + "\"";
        }
        }
        body += field;
    }
    TempDir dir;
    // The padding field takes shift + 2 bytes, so the body starts at offsets 2 to 13. Twelve
    // neighbouring positions are more than the 11 bytes of the longest varint field here, a key
    // and ten bytes.
    for (size_t shift = 0; shift < 12; ++shift) {  // a text field first moves everything by `shift`
        std::string pad(shift, 'p');
        std::string bytes = key(2, 2) + varint(pad.size()) + pad + body;
        std::string want = "2:\"" + pad + "\"" + expected;
        std::string from_memory = dump_memory(bytes);
        EXPECT_EQ(from_memory, want) << shift;
        EXPECT_EQ(dump_file(dir, bytes), from_memory) << shift;
        // The same inside a sub-message.
        std::string nested = key(9, 2) + varint(bytes.size()) + bytes;
        // The outer key and length shift the body again, and the end that stops the reader is now
        // the sub-message's.
        EXPECT_EQ(dump_file(dir, nested), "9:{" + want + "}") << shift;
    }
}

// Three fields, the middle one with a payload of 1 MiB. Skipping has to move the position past it
// without asking the source for those bytes.
TEST(PbWire, SkippedPayloadsAreNotRead) {
    CountingSource counting;
    std::string weights(1 << 20, 'w');
    counting.bytes = key(1, 0) + varint(8) + key(5, 2) + varint(weights.size()) + weights + key(2, 0) + varint(3);
    PbSource source{counting_read, counting.bytes.size(), &counting};
    PbReader r;
    pb_reader_init(&r, &source);
    PbField f;
    int fields = 0;
    while (pb_more(&r)) {
        ASSERT_EQ(pb_field(&r, &f), kOk);
        // Called for the varint fields too, whose value is already read. Skipping those must not
        // move the reader, or the count and the last value would be wrong.
        pb_skip(&r, &f);
        ++fields;
    }
    EXPECT_EQ(fields, 3);
    // The value of the field after the payload shows that the skip landed exactly on the next key.
    EXPECT_EQ(f.value, 3u);
    // Leaves room for one buffer filled at the start and one after the payload. The bound proves
    // something only while two buffers are smaller than the payload.
    EXPECT_LE(counting.asked, 2 * kPbBufferBytes);
}

TEST(PbWire, FileOpenSaysWhyNot) {
    TempDir dir;
    write_file(dir.file("empty"), "");
    write_file(dir.file("ten"), std::string(10, 'x'));
    struct Case {
        std::string path;
        // The largest size accepted, itself included: ten bytes pass with a cap of 10 and are
        // refused with 9.
        uint64_t cap;
        int rc;
    } cases[] = {
        {dir.file("missing"), 100, kReadMissing},
        {dir.file("empty"), 100, kReadEmpty},
        {dir.file("ten"), 9, kReadTooLarge},
        {dir.file("ten"), 10, kReadOk},
    };
    for (const Case& c : cases) {
        PbFile file;
        EXPECT_EQ(pb_file_open(&file, c.path.c_str(), c.cap), c.rc) << c.path << " " << c.cap;
        // Only a successful open is followed by a close.
        if (c.rc != kReadOk) continue;
        EXPECT_EQ(file.source.size, 10u);
        pb_file_close(&file);
    }
}
