// Hourly transcript files, with the clock replaced so a test can cross an hour.
#include "pipeline/pipeline_transcript.h"

#include <ctime>

#include "support/asr_fixture.h"

namespace {
// The fake clock: a local date far from today, a day or hour of its own per test, so that parallel
// tests never share a file in the build's transcript folder.
struct tm g_now;
int g_millis;
void fake_clock(struct tm* local, int* millis) {
    *local = g_now;
    *millis = g_millis;
}
void set_now(int year, int mon, int day, int hour, int min, int sec, int millis) {
    g_now = {};
    g_now.tm_year = year - 1900;
    g_now.tm_mon = mon - 1;
    g_now.tm_mday = day;
    g_now.tm_hour = hour;
    g_now.tm_min = min;
    g_now.tm_sec = sec;
    g_millis = millis;
}
std::string transcript_file(const char* key) { return program_dir() + "/transcripts/" + key + ".txt"; }
}  // namespace

class TranscriptTest : public AsrTest {
protected:
    void SetUp() override {
        AsrTest::SetUp();
        transcript_set_clock(fake_clock);
    }
    void TearDown() override {
        transcript_close();
        transcript_set_folder(nullptr);
        transcript_set_clock(nullptr);
        for (const std::string& f : files_) std::filesystem::remove(f);
        AsrTest::TearDown();
    }
    std::string file(const char* key) {
        files_.push_back(transcript_file(key));
        std::filesystem::remove(files_.back());
        return files_.back();
    }
    std::vector<std::string> files_;
};

TEST_F(TranscriptTest, TimestampAndHourKey) {
    char stamp[32], key[24];
    set_now(2025, 3, 1, 7, 3, 4, 56);
    transcript_timestamp(stamp, sizeof stamp);
    EXPECT_STREQ(stamp, "2025-03-01 07:03:04.0560");
    set_now(2025, 3, 1, 14, 5, 9, 123);
    transcript_timestamp(stamp, sizeof stamp);
    EXPECT_STREQ(stamp, "2025-03-01 14:05:09.1230");
    transcript_hour_key(key, sizeof key);
    EXPECT_STREQ(key, "2025-03-01-14");
}

TEST_F(TranscriptTest, TranslationAfterTheHourGoesToTheNextFile) {
    std::string nine = file("1991-02-03-09"), ten = file("1991-02-03-10");
    char stamp[32];
    set_now(1991, 2, 3, 9, 59, 59, 900);
    transcript_timestamp(stamp, sizeof stamp);
    ASSERT_TRUE(transcript_open("1991-02-03-09"));
    transcript_append(stamp, "好好好好。", 0);
    set_now(1991, 2, 3, 10, 0, 0, 200);
    transcript_append(stamp, "", 1);  // an empty translation writes nothing
    transcript_append(stamp, "good good", 1);
    transcript_append(nullptr, "x", 0);
    EXPECT_EQ(read_file(nine), "[1991-02-03 09:59:59.9000] 好好好好。\n");
    EXPECT_EQ(read_file(ten), "[1991-02-03 09:59:59.9000]   -> good good\n");
    EXPECT_TRUE(logged("[tr] 转写文件 " + nine));
    EXPECT_TRUE(logged("[tr] 转写文件 " + ten));
}

TEST_F(TranscriptTest, SameHourAppendsAcrossRuns) {
    std::string path = file("1991-02-04-11");
    set_now(1991, 2, 4, 11, 0, 1, 0);
    transcript_append("a", "one", 0);
    transcript_close();  // as at exit; the next run continues the file
    transcript_append("b", "two", 0);
    EXPECT_EQ(read_file(path), "[a] one\n[b] two\n");
}

TEST_F(TranscriptTest, UnopenableFileKeepsTheLinesForTheNextTry) {
    std::string path = file("1991-02-05-12");
    std::filesystem::create_directories(path);  // a folder where the file should be
    set_now(1991, 2, 5, 12, 0, 0, 0);
    EXPECT_FALSE(transcript_open("1991-02-05-12"));
    EXPECT_TRUE(transcript_failing());
    transcript_append("a", "held", 0);
    transcript_append("b", "held too", 0);
    std::string text = log();
    const std::string failed = "[tr] 打不开转写文件 " + path;
    EXPECT_NE(text.find(failed), std::string::npos) << text;
    EXPECT_EQ(text.find(failed, text.find(failed) + 1), std::string::npos) << "said once:\n" << text;
    std::filesystem::remove(path);
    transcript_append("c", "kept", 0);
    EXPECT_EQ(read_file(path), "[a] held\n[b] held too\n[c] kept\n");
    EXPECT_FALSE(transcript_failing());
}

// A folder chosen in the settings takes the next line. One that takes no file (a folder under a
// plain file) sends the lines to the default folder, said once and losing none; the default chosen
// again takes them back.
TEST_F(TranscriptTest, AChosenFolderTakesTheNextLineOneThatTakesNoneLeavesThemInTheDefault) {
    std::string fallback = file("1991-02-06-13");
    TempDir chosen;
    write_file(chosen.file("plain"), "x");
    const std::string blocked = chosen.file("plain/sub");
    set_now(1991, 2, 6, 13, 0, 0, 0);
    transcript_append("a", "default", 0);
    transcript_set_folder(chosen.path().c_str());
    char folder[1024];
    ASSERT_TRUE(transcript_folder(folder, sizeof folder));
    EXPECT_EQ(folder, chosen.path());
    transcript_append("b", "chosen", 0);
    transcript_set_folder(blocked.c_str());
    transcript_append("c", "refused", 0);
    transcript_append("d", "refused too", 0);
    EXPECT_EQ(read_file(fallback), "[a] default\n[c] refused\n[d] refused too\n") << "at once, not held";
    EXPECT_FALSE(transcript_failing());
    transcript_set_folder("");
    ASSERT_TRUE(transcript_folder(folder, sizeof folder));
    EXPECT_EQ(folder, program_dir() + "/transcripts");
    transcript_append("e", "default again", 0);
    EXPECT_EQ(read_file(fallback), "[a] default\n[c] refused\n[d] refused too\n[e] default again\n");
    EXPECT_EQ(read_file(chosen.file("1991-02-06-13.txt")), "[b] chosen\n");
    std::string text = log();
    const std::string said = "[tr] 所选转写文件夹写不进：" + blocked;
    EXPECT_NE(text.find(said), std::string::npos) << text;
    EXPECT_EQ(text.find(said, text.find(said) + 1), std::string::npos) << "said once:\n" << text;
    EXPECT_FALSE(transcript_failing());
}

TEST_F(TranscriptTest, AFolderIsWritableWhenAFileCanBeMadeInItAndTheProbeGoes) {
    TempDir dir;
    write_file(dir.file("plain"), "x");
    const struct {
        std::string folder;
        bool want;
    } cases[] = {{dir.path(), true}, {dir.file("new/deeper"), true}, {dir.file("plain/sub"), false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(transcript_folder_writable(c.folder.c_str()), c.want) << c.folder;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("new/deeper")));
    EXPECT_FALSE(std::filesystem::exists(dir.file(".tarnquil-probe")));
}

// Both hour files are a full disk: every write fails with "no space left". The failure is logged
// once; the lines wait in their order and reach their own hour's file once there is room.
TEST_F(TranscriptTest, LinesThatCannotBeWrittenAreLoggedOnceAndWrittenLater) {
    std::string first = file("1991-02-08-13"), second = file("1991-02-08-14");
    std::filesystem::create_directories(std::filesystem::path(first).parent_path());
    if (!make_full_disk_file(first) || !make_full_disk_file(second)) GTEST_SKIP() << "no full-disk device here";
    set_now(1991, 2, 8, 13, 0, 0, 0);
    transcript_append("a", "one", 0);
    transcript_append("b", "two", 0);
    set_now(1991, 2, 8, 14, 0, 0, 0);
    transcript_append("c", "three", 0);
    transcript_append("d", "four", 0);
    EXPECT_TRUE(transcript_failing());
    std::string text = log();
    const std::string failed = "[tr] 写不进转写文件 ";
    EXPECT_NE(text.find(failed + first), std::string::npos) << text;
    int count = 0;
    for (size_t at = text.find(failed); at != std::string::npos; at = text.find(failed, at + 1)) ++count;
    EXPECT_EQ(count, 1) << text;
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    transcript_append("e", "five", 0);
    EXPECT_EQ(read_file(first), "[a] one\n[b] two\n");
    EXPECT_EQ(read_file(second), "[c] three\n[d] four\n[e] five\n");
    EXPECT_FALSE(transcript_failing());
}
