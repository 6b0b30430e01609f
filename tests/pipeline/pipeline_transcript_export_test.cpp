// Subtitle files from transcripts, read back by a strict SubRip and WebVTT reader.
#include "pipeline/pipeline_transcript_export.h"

#include "base/engine_error.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"
#include "support/asr_fixture.h"
#include "support/subtitle_reader.h"

namespace {
struct Expected {
    int64_t start_ms, end_ms;
    std::vector<std::string> lines;
};

// Exports `files` both ways and reads each file back: the same cues in both, as expected.
void expect_cues(const std::vector<std::string>& files, const char* since, const std::vector<Expected>& want,
                 TranscriptExportSummary* summary = nullptr) {
    std::vector<const char*> paths;
    for (const std::string& f : files) paths.push_back(f.c_str());
    for (int format : {kSubtitleSrt, kSubtitleVtt}) {
        std::string text, error;
        TranscriptExportSummary sum{};
        ASSERT_TRUE(transcript_export_text(paths.data(), (int)paths.size(), since, format, &text, &sum));
        std::vector<SubtitleCue> got;
        ASSERT_TRUE(subtitle_read(text, format == kSubtitleVtt, &got, &error)) << error << "\n" << text;
        ASSERT_EQ(got.size(), want.size()) << text;
        EXPECT_EQ(sum.cues, (int)want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].start_ms, want[i].start_ms) << "cue " << i + 1 << "\n" << text;
            EXPECT_EQ(got[i].end_ms, want[i].end_ms) << "cue " << i + 1 << "\n" << text;
            EXPECT_EQ(got[i].lines, want[i].lines) << "cue " << i + 1 << "\n" << text;
        }
        if (summary) *summary = sum;
    }
}

const char* kSince = "2025-03-01 14:00:00.0000";
}  // namespace

class TranscriptExportTest : public AsrTest {
protected:
    std::string transcript(const std::string& name, const std::string& text) {
        std::string path = tmp_.file(name);
        write_file(path, text);
        return path;
    }
};

TEST_F(TranscriptExportTest, SessionCuesCarryTheAudioTimesAndTheirTranslations) {
    std::string f =
        transcript("a.txt",
                   "[2025-03-01 13:59:58.0000 | 13:59:56.000 | 0:00:00.100-0:00:01.000] 上一次\n"
                   "[2025-03-01 14:00:03.0000 | 14:00:01.000 | 0:01:01.000-0:01:02.500] 你好\n"
                   "[2025-03-01 14:00:05.0000 | 14:00:03.100 | 0:01:03.100-0:01:04.000] a --> b <i>x</i> & y\n"
                   "[2025-03-01 14:00:03.0000 | 14:00:01.000 | 0:01:01.000-0:01:02.500]   -> hello\n"
                   "not a transcript line\n"
                   "[2025-03-01 14:00:09.0000] 旧格式的一行\n"
                   "\n"
                   "[2025-03-01 14:00:09.0000 | 14:00:08.000 | 1:02:03.004-1:02:04.005] \t\x01"
                   "末句\xff\n");
    TranscriptExportSummary sum{};
    expect_cues({f}, kSince,
                {{61000, 62500, {"你好", "hello"}},
                 {63100, 64000, {"a -> b <i>x</i> & y"}},
                 {3723004, 3724005, {"末句\xEF\xBF\xBD"}}},
                &sum);
    EXPECT_EQ(sum.untimed_cues, 0);
    EXPECT_EQ(sum.bad_lines, 1);
}

TEST_F(TranscriptExportTest, WebVttEscapesMarkupAndSubRipKeepsTheText) {
    std::string f =
        transcript("a.txt", "[2025-03-01 14:00:05.0000 | 14:00:03.100 | 0:00:03.100-0:00:04.000] <b>&</b>\n");
    const char* paths[] = {f.c_str()};
    std::string srt, vtt;
    ASSERT_TRUE(transcript_export_text(paths, 1, kSince, kSubtitleSrt, &srt, nullptr));
    ASSERT_TRUE(transcript_export_text(paths, 1, kSince, kSubtitleVtt, &vtt, nullptr));
    EXPECT_EQ(srt, "1\n00:00:03,100 --> 00:00:04,000\n<b>&</b>\n\n");
    EXPECT_EQ(vtt, "WEBVTT\n\n1\n00:00:03.100 --> 00:00:04.000\n&lt;b&gt;&amp;&lt;/b&gt;\n\n");
}

TEST_F(TranscriptExportTest, AnHourIsTimedFromItsFirstLine) {
    // An older transcript without audio times: wall-clock offsets from the first line, each cue
    // until the next line or for at most 4 s.
    TranscriptExportSummary sum{};
    std::string old = transcript("old.txt",
                                 "[2025-03-01 10:00:05.0000] 第一句\n"
                                 "[2025-03-01 10:00:07.5000] 第二句\n"
                                 "[2025-03-01 10:00:05.0000]   -> the first\n"
                                 "[2025-03-01 10:00:20.0000] 第三句\n");
    expect_cues({old}, nullptr,
                {{0, 2500, {"第一句", "the first"}}, {2500, 6500, {"第二句"}}, {15000, 19000, {"第三句"}}}, &sum);
    EXPECT_EQ(sum.untimed_cues, 3);
    // Two runs of the program in one hour: the audio clock began again with the second, the wall
    // clock did not. The first sentence began before midnight.
    std::string runs = transcript("runs.txt",
                                  "[2025-03-02 00:00:01.0000 | 23:59:59.500 | 0:00:10.000-0:00:11.200] 一\n"
                                  "[2025-03-02 00:10:00.0000 | 00:09:58.000 | 0:00:00.400-0:00:01.400] 二\n");
    expect_cues({runs}, nullptr, {{0, 1200, {"一"}}, {598500, 599500, {"二"}}}, &sum);
    EXPECT_EQ(sum.untimed_cues, 0);
}

TEST_F(TranscriptExportTest, TheSessionIsReadFromTheHoursSinceItBegan) {
    // Files in a transcript folder of the test's own (other tests write into the build's, and a
    // session takes every later hour); the translation of the last sentence of 10:59 landed in
    // the 11 file.
    TempDir program;
    struct UseProgram {
        explicit UseProgram(const std::string& dir) { plat_set_program_dir(dir.c_str()); }
        ~UseProgram() { plat_set_program_dir(nullptr); }
    } use{program.path()};
    char folder[1024];
    ASSERT_TRUE(transcript_folder(folder, sizeof folder));
    std::filesystem::create_directories(folder);
    std::string ten = std::string(folder) + "/1977-05-04-10.txt", eleven = std::string(folder) + "/1977-05-04-11.txt";
    write_file(ten,
               "[1977-05-04 10:20:00.0000 | 10:19:59.000 | 0:00:01.000-0:00:02.000] 前一次\n"
               "[1977-05-04 10:59:59.9000 | 10:59:58.000 | 0:00:03.000-0:00:04.000] 这一次\n");
    write_file(eleven, "[1977-05-04 10:59:59.9000 | 10:59:58.000 | 0:00:03.000-0:00:04.000]   -> this time\n");
    std::string out = tmp_.file("out.srt");
    TranscriptExportSummary sum{};
    EXPECT_EQ(transcript_export_session("1977-05-04 10:30:00.0000", kSubtitleSrt, out.c_str(), &sum), kOk);
    EXPECT_EQ(read_file(out), "1\n00:00:03,000 --> 00:00:04,000\n这一次\nthis time\n\n");
    char keys[64][kTranscriptKeyCap];
    int n = transcript_hours(keys, 64), at_ten = -1, at_eleven = -1;
    for (int i = 0; i < n; ++i) {
        if (strcmp(keys[i], "1977-05-04-10") == 0) at_ten = i;
        if (strcmp(keys[i], "1977-05-04-11") == 0) at_eleven = i;
    }
    ASSERT_GE(at_eleven, 0);
    EXPECT_EQ(at_ten, at_eleven + 1);  // newest first
    // Nothing since then: nothing is written.
    std::string none = tmp_.file("none.srt");
    EXPECT_EQ(transcript_export_session("1977-05-04 12:00:00.0000", kSubtitleSrt, none.c_str(), &sum), kErrNothingNew);
    EXPECT_FALSE(std::filesystem::exists(none));
    // A file that cannot be written says so.
    std::string nowhere = tmp_.file("no/such/folder/out.srt");
    EXPECT_EQ(transcript_export_session("1977-05-04 10:30:00.0000", kSubtitleSrt, nowhere.c_str(), &sum),
              kErrUnavailable);
}
