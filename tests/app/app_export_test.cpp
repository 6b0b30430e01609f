// The subtitle export as the menu runs it: sentences taken by the intake reach the transcript
// with their times, and the session goes into the file the real GTK save chooser confirms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/text_utf8.h"
#include "kit/kit.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"
#include "support/mt_test_util.h"
#include "support/subtitle_reader.h"
#include "support/test_support.h"
#include "support/x_session.h"

namespace {
XSession* x_session() {
    // The comma expression sets the variable as a side effect of initialising the static, so it is
    // in place before the session below is constructed, and only once.
    static bool quiet = (plat_set_env("GSETTINGS_BACKEND", "memory"), true);  // GTK's chooser keeps no settings
    static XSession x;
    (void)quiet;
    return &x;
}

// A local time far from today: 1976-03-04 05:06:07.
void fixed_clock(struct tm* local, int* millis) {
    *local = {};
    // struct tm counts years from 1900 and months from 0, so 76 and 2 mean March 1976.
    local->tm_year = 76;
    local->tm_mon = 2;
    local->tm_mday = 4;
    local->tm_hour = 5;
    local->tm_min = 6;
    local->tm_sec = 7;
    *millis = 0;
}

struct Answer {
    int confirm;
    int answered;
};
// At every firing while the chooser is open: it does not hear an answer given while its folder
// still loads.
void answer(void* ctx) {
    auto* a = static_cast<Answer*>(ctx);
    // The flag is set only when the chooser took the answer; until then the next firing tries
    // again.
    if (kit_chooser_answer(a->confirm)) a->answered = 1;
}

LineUpdate update(int id, const char* text, const char* translation, SentenceTimes times) {
    LineUpdate u{};
    u.sentence_id = id;
    // An empty text marks an update that carries only a translation, so it is not final.
    u.is_final = text[0] != 0;
    text_copy(u.text, sizeof u.text, text);
    text_copy(u.translation, sizeof u.translation, translation);
    u.times = times;
    return u;
}
}  // namespace

class AppExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x_session()->ready()) << x_session()->error();
        ASSERT_TRUE(wait_until([] { return kit_init(); }, 10));
        plat_set_program_dir(root.path().c_str());
        // The clock must be replaced before the session stamp is taken below, because the expected
        // file name "1976-03-04 05-06" depends on it.
        transcript_set_clock(fixed_clock);
        app = std::make_unique<App>();
        app_defaults(app.get());
        transcript_timestamp(app->session_stamp, sizeof app->session_stamp);
        text_copy(app->export_folder, sizeof app->export_folder, root.path().c_str());
    }
    void TearDown() override {
        // The transcript, clock and program folder are process-wide, so they are reset here to
        // keep one test from affecting the next.
        transcript_close();
        transcript_set_clock(nullptr);
        plat_set_program_dir(nullptr);
    }
    const char* export_answered(int confirm) {
        Answer a{confirm, 0};
        // The export call returns only after the chooser closes, so the answer has to come from a
        // timer firing meanwhile. The timer is stopped before this function returns because its
        // callback writes to the local `a`.
        KitTimer* timer = kit_timer_start(100, answer, &a);
        const char* said = app_export_subtitles(app.get(), nullptr);
        kit_timer_stop(&timer);
        // Guards against a result that came about without the chooser ever taking an answer.
        EXPECT_EQ(a.answered, 1);
        return said;
    }
    TempDir root;
    std::unique_ptr<App> app;
};

TEST_F(AppExport, TheSessionGoesToTheConfirmedFileWithItsAudioTimes) {
    const int64_t wall = 195000000000;
    // The wall times differ by 2500, the same as the audio starts (4000 - 1500).
    LineUpdate a = update(1, "第一句", "", {1500, 2800, wall}), b = update(2, "第二句", "", {4000, 5250, wall + 2500});
    // The translation of sentence 1 arrives after sentence 2 and with zero times, so it has to be
    // matched by id and must not overwrite 1500 to 2800.
    LineUpdate t = update(1, "", "the first", {});
    for (const LineUpdate* u : {&a, &b, &t}) app_take_update(app.get(), u);

    std::string file = root.file("Tarnquil 字幕 1976-03-04 05-06.srt");
    EXPECT_EQ(export_answered(0), nullptr);  // cancelled: nothing written
    EXPECT_FALSE(plat_file_exists(file.c_str()));
    // The same session is exported again, which shows that cancelling did not use it up.
    EXPECT_STREQ(export_answered(1), "字幕已导出");
    std::vector<SubtitleCue> cues;
    std::string error;
    ASSERT_TRUE(subtitle_read(read_file(file), false, &cues, &error)) << error << read_file(file);
    ASSERT_EQ(cues.size(), 2u) << read_file(file);
    EXPECT_EQ(cues[0].start_ms, 1500);
    EXPECT_EQ(cues[0].end_ms, 2800);
    // The original comes first and its translation second; the untranslated sentence below must
    // have one line, not an empty second one.
    EXPECT_EQ(cues[0].lines, (std::vector<std::string>{"第一句", "the first"}));
    EXPECT_EQ(cues[1].start_ms, 4000);
    EXPECT_EQ(cues[1].end_ms, 5250);
    EXPECT_EQ(cues[1].lines, std::vector<std::string>{"第二句"});
}

TEST_F(AppExport, ASessionWithoutSentencesSaysSo) {
    PrivateLog log;
    // The helper also expects an answered chooser, so the empty session is reported after the file
    // is confirmed, not before the chooser opens.
    EXPECT_STREQ(export_answered(1), "这段时间没有可导出的字幕");
    EXPECT_EQ(log.count("结果 kErrNothingNew"), 1) << log.text();  // the log names the result
    EXPECT_FALSE(plat_file_exists(root.file("Tarnquil 字幕 1976-03-04 05-06.srt").c_str()));
}
