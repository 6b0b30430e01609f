// The real program while its recognition model breaks and comes back: a truncated encoder stops
// recognition (the start that follows says why), the restored one brings it back, without the
// guide or any other action of the user.
#include <gtest/gtest.h>

#include "program_fixture.h"

#include <string>

namespace {

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class ProgramModels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ready()) << x.error();
        ASSERT_TRUE(pulse.started()) << pulse.error();
        ASSERT_TRUE(folder.ready());
    }
    XSession x;
    PulseDaemon pulse;
    ProgramFolder folder;
};

TEST_F(ProgramModels, ABrokenEncoderStopsRecognitionAndItsRepairBringsItBack) {
    const std::string encoder = folder.dir().file("models/asr-a/encoder-epoch-99-avg-1.int8.onnx");
    const std::string whole = read_file(encoder);
    ASSERT_FALSE(whole.empty());
    int pid = 0;
    std::string id = folder.start_shown(pulse, &pid);
    ASSERT_FALSE(id.empty()) << read_file(folder.dir().file("tarnquil.out"));
    const char* started = "[pipe] 启动：engine=";
    const char* changed = "[ui] 模型文件有变化，重新载入模型";
    const char* failed = "[pipe] asr open failed";
    ASSERT_TRUE(wait_until([&] { return count_of(folder.log(), started) == 1; }, kProgramWaitS)) << folder.log();
    plat_sleep_ms(2500);  // the watch's first look has been taken
    EXPECT_EQ(count_of(folder.log(), failed), 0) << folder.log();

    write_file(encoder, whole.substr(0, whole.size() / 2));
    EXPECT_TRUE(wait_until([&] { return count_of(folder.log(), failed) == 1; }, 20)) << folder.log();
    EXPECT_EQ(count_of(folder.log(), changed), 1) << folder.log();

    write_file(encoder, whole);
    EXPECT_TRUE(wait_until([&] { return count_of(folder.log(), changed) == 2; }, 20)) << folder.log();
    EXPECT_TRUE(wait_until([&] { return count_of(folder.log(), started) == 3; }, 20)) << folder.log();
    plat_sleep_ms(3000);
    EXPECT_EQ(count_of(folder.log(), failed), 1) << "the restored model opens: " << folder.log();
    EXPECT_TRUE(process_alive(pid));
}

}  // namespace
