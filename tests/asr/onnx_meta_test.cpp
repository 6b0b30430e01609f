// The bounded ONNX metadata reader on generated models and on every damaged form of one.
#include "asr/onnx_meta.h"

#include <random>

#include "support/asr_fixture.h"

TEST(OnnxMeta, ReadsMetadataOutputsAndInputShape) {
    OnnxMeta meta;
    char why[128];
    ASSERT_EQ(onnx_read_meta(asr_model("asr-a/encoder-epoch-99-avg-1.int8.onnx").c_str(), &meta, why, sizeof why), 0)
        << why;
    EXPECT_EQ(meta.ir_version, 8);
    EXPECT_STREQ(onnx_meta_value(&meta, "model_type"), "lstm");
    EXPECT_STREQ(onnx_meta_value(&meta, "T"), "32");
    EXPECT_EQ(onnx_meta_value(&meta, "nothing"), nullptr);
    EXPECT_EQ(meta.graph_outputs, 3);
    EXPECT_EQ(meta.graph_inputs, 3);
    EXPECT_EQ(meta.input_dim1, 32);
    ASSERT_EQ(onnx_read_meta(asr_model("punct/model.onnx").c_str(), &meta, why, sizeof why), 0) << why;
    EXPECT_EQ(onnx_meta_bars(&meta, "tokens"), 5);
    EXPECT_EQ(meta.input_dim1, -1);  // symbolic
    EXPECT_NE(onnx_read_meta("/nonexistent/model.onnx", &meta, why, sizeof why), 0);
    EXPECT_STREQ(why, "文件打不开");
}

TEST(OnnxMeta, DamagedFilesNeverReadPastTheirEnd) {
    TempDir tmp;
    std::string good = read_file(asr_model("asr-a/decoder-epoch-99-avg-1.int8.onnx"));
    ASSERT_FALSE(good.empty());
    std::string path = tmp.file("m.onnx");
    OnnxMeta meta;
    char why[128];
    int refused = 0;
    for (size_t n = 0; n < good.size(); ++n) {  // every truncation
        write_file(path, good.substr(0, n));
        refused += onnx_read_meta(path.c_str(), &meta, why, sizeof why) != 0;
    }
    EXPECT_GT(refused, (int)good.size() / 2);
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {  // random byte changes
        std::string bad = good;
        for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = (char)(rng() & 0xFF);
        write_file(path, bad);
        if (onnx_read_meta(path.c_str(), &meta, why, sizeof why) == 0) {
            EXPECT_LE(meta.meta_count, kOnnxMaxMeta);
        }
    }
}
