// The bounded ONNX metadata reader on generated models and on every damaged form of one.
#include "asr/onnx_meta.h"

#include <random>

#include "support/asr_fixture.h"

// Runs the reader over generated models, truncated and altered copies, a model written by Python's
// onnx package, and the same bytes from memory. A read returns 0 and fills an OnnxMeta, or returns
// nonzero and sets a UI text as the reason. Values are then looked up in that struct by key. The
// damage tests check limits rather than exact results, since a changed file may still parse.
TEST(OnnxMeta, ReadsMetadataOutputsAndInputShape) {
    OnnxMeta meta;
    UiText why = kUiNone;
    ASSERT_EQ(onnx_read_meta(asr_model("asr-a/encoder-epoch-99-avg-1.int8.onnx").c_str(), &meta, &why), 0)
        << ui_text_in(kUiLangZh, why);
    EXPECT_EQ(meta.ir_version, 8);
    EXPECT_STREQ(onnx_meta_value(&meta, "model_type"), "lstm");
    EXPECT_STREQ(onnx_meta_value(&meta, "T"), "32");
    // An absent key gives a null pointer, not an empty string, so callers have to test for it
    // before using the value.
    EXPECT_EQ(onnx_meta_value(&meta, "nothing"), nullptr);
    EXPECT_EQ(meta.graph_outputs, 3);
    EXPECT_EQ(meta.graph_inputs, 3);
    EXPECT_EQ(meta.input_dim1, 32);
    ASSERT_EQ(onnx_read_meta(asr_model("punct/model.onnx").c_str(), &meta, &why), 0) << ui_text_in(kUiLangZh, why);
    EXPECT_EQ(onnx_meta_bars(&meta, "tokens"), 5);
    EXPECT_EQ(meta.input_dim1, -1);  // symbolic
    EXPECT_NE(onnx_read_meta("/nonexistent/model.onnx", &meta, &why), 0);
    EXPECT_STREQ(ui_text_in(kUiLangZh, why), "文件打不开");
}

TEST(OnnxMeta, DamagedFilesNeverReadPastTheirEnd) {
    TempDir tmp;
    std::string good = read_file(asr_model("asr-a/decoder-epoch-99-avg-1.int8.onnx"));
    ASSERT_FALSE(good.empty());
    std::string path = tmp.file("m.onnx");
    OnnxMeta meta;
    UiText why = kUiNone;
    int refused = 0;
    for (size_t n = 0; n < good.size(); ++n) {  // every truncation
        write_file(path, good.substr(0, n));
        refused += onnx_read_meta(path.c_str(), &meta, &why) != 0;
    }
    // Not every cut has to be refused: a protobuf prefix that ends between two fields is still
    // well formed. Hence a lower bound instead of good.size().
    EXPECT_GT(refused, (int)good.size() / 2);
    // The fixed seed repeats the same 2000 variants on every run, so a failure can be reproduced.
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {  // random byte changes
        std::string bad = good;
        for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = (char)(rng() & 0xFF);
        write_file(path, bad);
        // Either answer is fine for a changed file; an accepted one must still keep its entry
        // count within the table.
        if (onnx_read_meta(path.c_str(), &meta, &why) == 0) {
            EXPECT_LE(meta.meta_count, kOnnxMaxMeta);
        }
    }
}

// Written by the onnx package itself: more entries than are kept, a cut key, a value longer than
// the reader's buffer, and weights to seek over.
constexpr char kWriteModel[] = R"(
import sys
import numpy as np
from onnx import TensorProto, helper, numpy_helper
weights = numpy_helper.from_array(np.arange(100000, dtype=np.float32), "w")
x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 80, "T"])
s = helper.make_tensor_value_info("s", TensorProto.FLOAT, [4])
outs = [helper.make_tensor_value_info("y%d" % i, TensorProto.FLOAT, None) for i in range(4)]
nodes = [helper.make_node("Identity", ["x"], ["y%d" % i]) for i in range(4)]
graph = helper.make_graph(nodes, "g", [x, s], outs, initializer=[weights])
m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
m.ir_version = 9
helper.set_model_props(m, dict([("k" * 100, "long key"), ("tokens", "a|" * 3000 + "z")] +
                               [("n%d" % i, "v%d" % i) for i in range(70)]))
open(sys.argv[1], "wb").write(m.SerializeToString())
)";

TEST(OnnxMeta, ReadsWhatTheOnnxPackageWrites) {
    if (!have_shell()) GTEST_SKIP() << "needs the system's Python with its onnx package";
    TempDir tmp;
    write_file(tmp.file("write.py"), kWriteModel);
    std::string model = tmp.file("m.onnx");
    ASSERT_EQ(run_command("/usr/bin/python3 '" + tmp.file("write.py") + "' '" + model + "'"), 0);
    OnnxMeta meta;
    UiText why = kUiNone;
    ASSERT_EQ(onnx_read_meta(model.c_str(), &meta, &why), 0) << ui_text_in(kUiLangZh, why);
    EXPECT_EQ(meta.ir_version, 9);
    EXPECT_EQ(meta.graph_inputs, 2);
    EXPECT_EQ(meta.graph_outputs, 4);
    // Dimension 1 counts from zero and belongs to the first input: x is [1, 80, "T"], while s has
    // a single dimension.
    EXPECT_EQ(meta.input_dim1, 80);
    EXPECT_EQ(meta.meta_count, kOnnxMaxMeta);
    EXPECT_STREQ(onnx_meta_value(&meta, std::string(kOnnxKeyCap - 1, 'k').c_str()), "long key");
    // The value is 6001 characters long, "a|" 3000 times and then "z". All 3000 bars are counted
    // although the stored copy is cut, so the count can't be taken from that copy.
    EXPECT_EQ(onnx_meta_bars(&meta, "tokens"), 3000);
    EXPECT_EQ(strlen(onnx_meta_value(&meta, "tokens")), (size_t)kOnnxValueCap - 1);
    // Entries are kept in file order: the long key, tokens, then n0 to n61 make 2 + 62 = 64, and
    // the remaining eight of the 72 are dropped.
    EXPECT_STREQ(onnx_meta_value(&meta, "n61"), "v61");
    EXPECT_EQ(onnx_meta_value(&meta, "n62"), nullptr);  // beyond the entries kept
}

// The file and an in-memory copy of it read alike, whole and cut anywhere.
TEST(OnnxMeta, MemoryReadsAsTheFile) {
    TempDir tmp;
    std::string cut = tmp.file("cut.onnx");
    for (const char* name : {"asr-a/encoder-epoch-99-avg-1.int8.onnx", "asr-a/joiner-epoch-99-avg-1.int8.onnx",
                             "punct/model.onnx", "broken/encoder-not-onnx/encoder-epoch-99-avg-1.int8.onnx"}) {
        std::string bytes = read_file(asr_model(name));
        ASSERT_FALSE(bytes.empty()) << name;
        // Steps of one up to 16, then growing by a sixteenth (16 to 18, 160 to 171), test the
        // header densely without trying every length of the file.
        for (size_t n = 1; n <= bytes.size(); n += 1 + n / 16) {
            write_file(cut, bytes.substr(0, n));
            OnnxMeta from_file, from_memory;
            UiText why_file = kUiNone, why_memory = kUiNone;
            int rc = onnx_read_meta(cut.c_str(), &from_file, &why_file);
            // The buffer goes on behind the n bytes offered, so a read past n would not crash but
            // would show as a difference from the cut file.
            PbSource source = pb_source_memory(bytes.data(), n);
            EXPECT_EQ(onnx_read_meta_source(&source, &from_memory, &why_memory), rc) << name << n;
            EXPECT_EQ(why_memory, why_file) << name << n;
            // Compares the whole struct, after refused reads too, so both paths must leave
            // identical bytes even in entries they did not fill.
            EXPECT_EQ(memcmp(&from_file, &from_memory, sizeof from_file), 0) << name << n;
        }
    }
}
