// A transcript on a disk that fills up: the file size limit of the process stands in for the disk.
#include <signal.h>
#include <sys/resource.h>

#include "pipeline/pipeline_transcript.h"
#include "support/asr_fixture.h"

namespace {
struct tm g_now;
void fake_clock(struct tm* local, int* millis) {
    *local = g_now;
    *millis = 0;
}

// Past `bytes` every write fails, and one that crosses it lands only in part, as on a full disk.
class DiskLimit {
public:
    explicit DiskLimit(rlim_t bytes) {
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit low = old_;
        low.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &low);
    }
    ~DiskLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_;
    sighandler_t old_handler_;
};
}  // namespace

// The file stopped at 4096 bytes inside a line: a line goes in whole or not at all, the lines that
// found no room go in, in their order, once there is room again, and nothing is glued together.
TEST_F(AsrTest, FullDiskNeverCutsATranscriptLine) {
    g_now = {};
    g_now.tm_year = 1991 - 1900;
    g_now.tm_mon = 1;
    g_now.tm_mday = 7;
    g_now.tm_hour = 15;
    transcript_set_clock(fake_clock);
    std::string path = program_dir() + "/transcripts/1991-02-07-15.txt";
    std::filesystem::remove(path);
    ASSERT_TRUE(transcript_open("1991-02-07-15"));
    const std::string line = "[1991-02-07 15:00:00.0000] " + std::string(60, 'x') + "\n";  // 88 bytes
    std::string expected;
    {
        DiskLimit disk(4096);
        for (int i = 0; i < 50; ++i) transcript_append("1991-02-07 15:00:00.0000", std::string(60, 'x').c_str(), 0);
        EXPECT_TRUE(transcript_failing());
        std::string text = read_file(path);
        EXPECT_EQ(text.size() % line.size(), 0u) << text.size();  // whole lines only
        EXPECT_LE(text.size(), 4096u);
    }
    transcript_append("1991-02-07 15:00:01.0000", "room again", 0);
    for (int i = 0; i < 50; ++i) expected += line;
    expected += "[1991-02-07 15:00:01.0000] room again\n";
    EXPECT_EQ(read_file(path), expected);
    EXPECT_FALSE(transcript_failing());
    transcript_close();
    transcript_set_clock(nullptr);
    std::filesystem::remove(path);
}
