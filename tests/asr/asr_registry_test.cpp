// The recognition engine registry: the built-in engine once however many starts register it, at
// most eight entries, lookup by exact name with null taking the first.
#include <gtest/gtest.h>

#include "asr/asr_engine.h"
#include "asr/sherpa_engine.h"

namespace {
const AsrEngine kExtra[] = {
    {"e1"}, {"e2"}, {"e3"}, {"e4"}, {"e5"}, {"e6"}, {"e7"}, {"e8"},
};
}  // namespace

TEST(AsrRegistry, BuiltinOnceThenOthersByExactName) {
    for (int start = 0; start < 10; ++start) asr_register_builtin();
    EXPECT_EQ(asr_find_engine(kAsrDefaultEngine), &kSherpaEngine);
    EXPECT_STREQ(kSherpaEngine.name, "sherpa-onnx");
    EXPECT_EQ(asr_find_engine(nullptr), &kSherpaEngine);  // the first entry
    EXPECT_EQ(asr_find_engine("sherpa"), nullptr);
    EXPECT_EQ(asr_find_engine("sherpa-onnx "), nullptr);

    // Seven more fill the eight places; the ninth is not taken.
    for (const AsrEngine& e : kExtra) asr_register(&e);
    for (int i = 0; i < kAsrMaxEngines - 1; ++i) EXPECT_EQ(asr_find_engine(kExtra[i].name), &kExtra[i]) << i;
    EXPECT_EQ(asr_find_engine("e8"), nullptr);
    asr_register_builtin();
    EXPECT_EQ(asr_find_engine(nullptr), &kSherpaEngine);
}
