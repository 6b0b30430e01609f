// The main tick driven without a display: updates, animations, level meter, pointer and timer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "app/app.h"
#include "audio/audio.h"
#include "base/text_utf8.h"
#include "pipeline/pipeline.h"
#include "pipeline/pipeline_transcript.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "support/test_wav.h"
#include "support/wav_source.h"

namespace {
// Just the App is new here. The pipeline, overlay and audio states are shared by the whole
// process, so a test that changes them has to put them back.
std::unique_ptr<App> make_app() {
    auto app = std::make_unique<App>();
    app_defaults(app.get());
    return app;
}

// Fields not named here stay zero. text_copy gets the size of its target, so a text longer than
// the field is cut instead of running over.
LineUpdate line(int id, const char* text, int is_final, const char* translation = "") {
    LineUpdate u{};
    u.sentence_id = id;
    u.is_final = is_final;
    text_copy(u.text, sizeof u.text, text);
    text_copy(u.translation, sizeof u.translation, translation);
    return u;
}

// A translation result: empty text, the translation, the sentence id.
LineUpdate translation(int id, const char* text) { return line(id, "", 0, text); }

const HistoryLine& newest(App* app) { return *pipeline_history_newest(app); }

// Index 0 is the oldest line held, not slot 0: the history is a ring. With 48 slots and a start of
// 2, i = 47 reads slot 49 % 48 = 1. The caller keeps i below history_count.
const HistoryLine& at(const App* app, uint32_t i) { return app->history[(app->history_start + i) % kHistoryLines]; }

void tick(App* app, float dt, int n = 1) {
    OverlayPointer outside{};
    for (int i = 0; i < n; ++i) app_tick_at(app, dt, &outside);
}
}  // namespace

namespace {
// Feeds the tick through the pipeline's own producers, those its two workers call. Only the
// lock's liveness, which a start with a real engine would give, is set by hand.
class PipelineFeed : public ::testing::Test {
protected:
    // The reset comes first because the pipeline state may still hold what an earlier test left,
    // and it must precede lock_live, which it could otherwise clear again.
    void SetUp() override {
        pipeline_reset();
        pipeline_state()->lock_live = 1;
        app = make_app();
        app->recognition_running = 1;
    }
    void TearDown() override { pipeline_reset(); }
    void publish_line(int id, const char* text, int is_final) {
        pipeline_publish_line(pipeline_state(), text, "zh", is_final, id);
    }
    // The result tells whether the translation was queued; it is false when the queue is full.
    bool publish_translation(int id, const char* text) { return pipeline_queue_result(pipeline_state(), id, text); }
    std::unique_ptr<App> app;
};

// A fixed local time far from today, so that no other test writes the same transcript file.
struct tm g_now;
int g_millis;
// Time stands still between calls of set_now, so lines taken in between carry equal stamps and the
// expected transcript text can be written out exactly.
void fake_clock(struct tm* local, int* millis) {
    *local = g_now;
    *millis = g_millis;
}
// tm_year counts from 1900 and tm_mon from 0, so month 5 is June. The date must agree with the
// file name built in transcript_of_hour.
void set_now(int hour, int min, int sec, int millis) {
    g_now = {};
    g_now.tm_year = 1987 - 1900;
    g_now.tm_mon = 5;
    g_now.tm_mday = 5;
    g_now.tm_hour = hour;
    g_now.tm_min = min;
    g_now.tm_sec = sec;
    g_millis = millis;
}
// Only the hour varies, since set_now keeps the date fixed: hour 0 here is on the same 5 June as
// hour 23, not on the day after.
std::string transcript_of_hour(int hour) {
    char name[64];
    snprintf(name, sizeof name, "/transcripts/1987-06-05-%02d.txt", hour);
    return program_dir() + name;
}

// Every final line of these tests goes to a transcript of that far-off date, removed at the end.
class FakeTranscriptClock : public ::testing::Environment {
public:
    // Hour 22 is the resting value. A test that moves the clock sets it back to 22 and removes the
    // files of its own hours, because TearDown deletes just the file of hour 22.
    void SetUp() override {
        set_now(22, 0, 0, 0);
        transcript_set_clock(fake_clock);
    }
    // The transcript is closed before the clock is handed back and the file deleted, so no open
    // file is left behind under the removed name.
    void TearDown() override {
        transcript_close();
        transcript_set_clock(nullptr);
        std::remove(transcript_of_hour(22).c_str());
    }
};
// The variable exists for its initialiser, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the object and deletes it.
const auto* g_clock_env = ::testing::AddGlobalTestEnvironment(new FakeTranscriptClock);
}  // namespace

TEST_F(PipelineFeed, PartialsBetweenTicksArriveAsOneChange) {
    publish_line(1, "今", 0);
    publish_line(1, "今天", 0);
    publish_line(1, "今天天气", 0);
    // A single tick has to empty the queue of all three partials; since they share id 1 they end
    // up as one line with the newest text.
    tick(app.get(), 0.1f);
    ASSERT_EQ(app->history_count, 1u);
    EXPECT_STREQ(newest(app.get()).text, "今天天气");
    EXPECT_EQ(app->slide_offset, 0.0f);  // slid in and, at dt 0.1, done within the same tick
    app->slide_offset = 0;
    publish_line(1, "今天天气很好。", 1);
    OverlayPointer outside{};
    // With dt 0 no animation can advance, so a slide started by the final would still be visible
    // in slide_offset.
    app_tick_at(app.get(), 0.0f, &outside);
    ASSERT_EQ(app->history_count, 1u);
    EXPECT_EQ(newest(app.get()).is_final, 1);
    EXPECT_EQ(app->slide_offset, 0.0f);  // the same sentence turns final without a slide
    LineUpdate left;
    EXPECT_FALSE(pipeline_take_update(&left));
}

// The file is chosen by the clock at the time of writing, the stamp by the sentence: the
// translation lands in the file of hour 0 but carries 23:59:59, which is what ties it to its line
// in the file of hour 23.
TEST_F(PipelineFeed, LateTranslationCarriesItsSentenceTimestamp) {
    // The files are compared as a whole further down, so remains of an interrupted run could make
    // the comparison fail.
    std::remove(transcript_of_hour(23).c_str());
    std::remove(transcript_of_hour(0).c_str());
    set_now(23, 59, 59, 900);
    publish_line(5, "晚安", 1);
    tick(app.get(), 0.033f);
    set_now(0, 0, 0, 200);  // the next hour (the date does not matter for the key's hour part)
    publish_translation(5, "good night");
    tick(app.get(), 0.033f);
    // Closing comes before reading, so that the lines written so far are in the files.
    transcript_close();
    set_now(22, 0, 0, 0);
    EXPECT_STREQ(newest(app.get()).translation, "good night");
    EXPECT_EQ(read_file(transcript_of_hour(23)), "[1987-06-05 23:59:59.9000] 晚安\n");
    EXPECT_EQ(read_file(transcript_of_hour(0)), "[1987-06-05 23:59:59.9000]   -> good night\n");
    std::remove(transcript_of_hour(23).c_str());
    std::remove(transcript_of_hour(0).c_str());
}

TEST_F(PipelineFeed, TranslationReadyBeforeTheTickFollowsItsLine) {
    std::remove(transcript_of_hour(21).c_str());
    set_now(21, 30, 0, 500);
    publish_line(3, "快", 0);
    tick(app.get(), 0.033f);
    publish_line(3, "快点。", 1);  // the final and its translation both wait for the next tick
    publish_translation(3, "hurry.");
    tick(app.get(), 0.033f);
    transcript_close();
    set_now(22, 0, 0, 0);
    ASSERT_EQ(app->history_count, 1u);
    EXPECT_STREQ(newest(app.get()).text, "快点。");
    EXPECT_STREQ(newest(app.get()).translation, "hurry.");
    EXPECT_EQ(read_file(transcript_of_hour(21)),
              "[1987-06-05 21:30:00.5000] 快点。\n[1987-06-05 21:30:00.5000]   -> hurry.\n");
    std::remove(transcript_of_hour(21).c_str());
}

TEST_F(PipelineFeed, FullResultQueueDropsTheTranslationsBeyondFifteen) {
    // A tick after each line puts all sixteen sentences into the history first, so a missing
    // translation can only be due to the result queue.
    for (int id = 1; id <= kResultQueueLen; ++id) {
        publish_line(id, ("第 " + std::to_string(id) + " 句").c_str(), 1);
        tick(app.get(), 0.033f);
    }
    // No tick runs between these calls, so the results pile up. The queue takes one fewer than
    // kResultQueueLen: ids 1 to 15 return true and id 16 returns false.
    for (int id = 1; id <= kResultQueueLen; ++id)
        EXPECT_EQ(publish_translation(id, ("sentence " + std::to_string(id)).c_str()), id < kResultQueueLen) << id;
    tick(app.get(), 0.033f);
    ASSERT_EQ(app->history_count, (uint32_t)kResultQueueLen);
    // Sixteen lines fit into the history of 48, so nothing has been pushed out and sentence id
    // sits at index id - 1.
    for (int id = 1; id < kResultQueueLen; ++id)
        EXPECT_EQ(at(app.get(), id - 1).translation, "sentence " + std::to_string(id));
    EXPECT_STREQ(newest(app.get()).translation, "");  // the sixteenth found the queue full
    // Once the tick has taken them, there is room again.
    EXPECT_TRUE(publish_translation(kResultQueueLen, "sentence 16"));
    tick(app.get(), 0.033f);
    EXPECT_STREQ(newest(app.get()).translation, "sentence 16");
}

// These tests call app_take_update directly, past the pipeline queue and the tick. With no tick
// the slide stays at its starting height, and 12 instead of 36 shows that the later partials did
// not add to it.
TEST(TickIntake, PartialsOfOneSentenceShareOneLine) {
    auto app = make_app();
    for (const char* text : {"今", "今天", "今天天气"}) {
        LineUpdate u = line(1, text, 0);
        app_take_update(app.get(), &u);
    }
    ASSERT_EQ(app->history_count, 1u);
    EXPECT_STREQ(newest(app.get()).text, "今天天气");
    EXPECT_EQ(newest(app.get()).is_final, 0);
    EXPECT_EQ(newest(app.get()).sentence_id, 1u);
    EXPECT_FLOAT_EQ(app->slide_offset, 12.0f);
}

TEST(TickIntake, FinalOfTheSameSentenceDoesNotSlide) {
    auto app = make_app();
    LineUpdate partial = line(1, "hello", 0), final_line = line(1, "hello world.", 1);
    app_take_update(app.get(), &partial);
    // One long tick finishes the slide of the partial, so that any offset after the final would
    // have to come from the final itself.
    tick(app.get(), 0.1f);
    ASSERT_EQ(app->slide_offset, 0.0f);
    app_take_update(app.get(), &final_line);
    EXPECT_EQ(app->history_count, 1u);
    EXPECT_STREQ(newest(app.get()).text, "hello world.");
    EXPECT_EQ(newest(app.get()).is_final, 1);
    EXPECT_EQ(app->slide_offset, 0.0f);
}

// An unfinished newest line is taken over by the next sentence, so the count stays at 2 and the
// cut text disappears. The finished "first." must survive; a final line is not replaced.
TEST(TickIntake, PartialOfANewSentenceReplacesAnUnfinishedLine) {
    auto app = make_app();
    LineUpdate done = line(1, "first.", 1), cut = line(2, "cut sh", 0), next = line(3, "next", 0);
    app_take_update(app.get(), &done);
    app_take_update(app.get(), &cut);
    tick(app.get(), 0.1f);
    app->last_line_id = 0;  // as after a pipeline restart
    app_take_update(app.get(), &next);
    ASSERT_EQ(app->history_count, 2u);
    EXPECT_STREQ(at(app.get(), 0).text, "first.");
    EXPECT_STREQ(newest(app.get()).text, "next");
    EXPECT_EQ(newest(app.get()).sentence_id, 3u);
    EXPECT_EQ(app->slide_offset, 0.0f);  // replaced in place, no animation
}

// The line is found by sentence id, not by being the newest. The translation update has empty text
// and is_final 0, and neither may overwrite what the line already holds.
TEST(TickIntake, TranslationAttachesToItsLine) {
    auto app = make_app();
    LineUpdate a = line(1, "你好", 1), b = line(2, "世界", 1), t = translation(1, "hello");
    app_take_update(app.get(), &a);
    app_take_update(app.get(), &b);
    app_take_update(app.get(), &t);
    EXPECT_STREQ(at(app.get(), 0).translation, "hello");
    EXPECT_EQ(at(app.get(), 0).is_final, 1);
    EXPECT_STREQ(at(app.get(), 1).translation, "");
    // A translation for a sentence no longer held, or for id 0, goes nowhere.
    LineUpdate gone = translation(7, "lost"), zero = translation(0, "lost");
    app_take_update(app.get(), &gone);
    app_take_update(app.get(), &zero);
    for (uint32_t i = 0; i < app->history_count; ++i) EXPECT_STRNE(at(app.get(), i).translation, "lost");
}

// After a restart two lines in the history carry id 1. The newer one must win, so the match has to
// favour the end of the history; a search that stopped at the oldest match would label the old
// sentence.
TEST(TickIntake, TranslationAfterARestartGoesToTheNewSentence) {
    auto app = make_app();
    LineUpdate old_run = line(1, "旧的一句", 1), new_run = line(1, "新的一句", 1), t = translation(1, "the new one");
    app_take_update(app.get(), &old_run);
    app->last_line_id = 0;  // the restart: ids count from 1 again
    app_take_update(app.get(), &new_run);
    app_take_update(app.get(), &t);
    EXPECT_STREQ(at(app.get(), 0).translation, "");
    EXPECT_STREQ(at(app.get(), 1).translation, "the new one");
}

TEST(TickIntake, HistoryKeeps48LinesAndStamps16) {
    auto app = make_app();
    for (int id = 1; id <= 50; ++id) {
        std::string text = "line " + std::to_string(id);
        LineUpdate u = line(id, text.c_str(), 1);
        app_take_update(app.get(), &u);
    }
    EXPECT_EQ(app->history_count, 48u);
    EXPECT_STREQ(at(app.get(), 0).text, "line 3");
    EXPECT_STREQ(newest(app.get()).text, "line 50");
    ASSERT_EQ(app->stamp_count, 16);
    EXPECT_EQ(app->stamps[0].sentence_id, 35);
    EXPECT_EQ(app->stamps[15].sentence_id, 50);
}

// The history holds what the pipeline publishes whole (it used to cut lines at 511 bytes, half
// of what the transcript got); only what the pipeline itself could not hold is cut.
TEST(TickIntake, LongTextReachesTheHistoryWhole) {
    auto app = make_app();
    std::string long_text(700, 'a'), longest(1023, 'b');
    LineUpdate u = line(1, long_text.c_str(), 1), v = line(2, longest.c_str(), 1);
    app_take_update(app.get(), &u);
    EXPECT_EQ(strlen(newest(app.get()).text), 700u);
    app_take_update(app.get(), &v);
    EXPECT_EQ(strlen(newest(app.get()).text), 1023u);
}

// The check is for exactly 0, so the slide has to end and not merely come close. One tick of 0.1 s
// is enough, one of 0.033 s is not, and twelve of those, about 0.4 s, are.
TEST(TickAnimation, SlideEndsAtOnceWithAStalledTimer) {
    struct Case {
        float dt;
        int ticks;
        bool done;
    } cases[] = {{0.1f, 1, true}, {0.033f, 1, false}, {0.033f, 12, true}};
    for (const Case& c : cases) {
        auto app = make_app();
        app->slide_offset = 12;
        tick(app.get(), c.dt, c.ticks);
        EXPECT_EQ(app->slide_offset == 0, c.done) << c.dt << " x" << c.ticks;
    }
}

TEST(TickAnimation, ScrollReturnsAfterTwoAndAHalfSeconds) {
    auto app = make_app();
    for (int i = 0; i < 10; ++i) history_append(app.get(), "line", "", 1);
    overlay_on_wheel(app.get(), 8);
    float back = app->scroll_offset;  // eight lines up (without fonts, only the gaps between them)
    EXPECT_FLOAT_EQ(back, 8 * 14.0f);
    tick(app.get(), 0.1f, 24);
    EXPECT_FLOAT_EQ(app->scroll_offset, back);
    tick(app.get(), 0.1f, 2);
    EXPECT_LT(app->scroll_offset, back);
    tick(app.get(), 0.1f, 10);
    EXPECT_EQ(app->scroll_offset, 0.0f);
    EXPECT_EQ(app->scroll_idle, 0.0f);
    // A new sentence jumps back at once.
    overlay_on_wheel(app.get(), 3);
    LineUpdate u = line(1, "new", 1);
    app_take_update(app.get(), &u);
    EXPECT_EQ(app->scroll_offset, 0.0f);
}

// Elapsed time is added up across ticks: three of 0.033 make 0.099 and give no step, the fourth
// passes 0.1 and gives one, and eight give two.
TEST(TickLevel, MeterStepsEveryTenthOfASecond) {
    struct Case {
        float dt;
        int ticks;
        int steps;
    } cases[] = {{0.1f, 3, 3}, {0.033f, 3, 0}, {0.033f, 4, 1}, {0.033f, 8, 2}};
    for (const Case& c : cases) {
        auto app = make_app();
        audio_level_db.store(-30.0f);  // (−30 + 54) / 48 = 0.5
        tick(app.get(), c.dt, c.ticks);
        int steps = 0;
        // The history starts at zero, so entries near 0.5 are the steps taken by these ticks; the
        // margin allows for rounding.
        for (float v : app->level_history) steps += v > 0.49f && v < 0.51f;
        EXPECT_EQ(steps, c.steps) << c.dt << " x" << c.ticks;
        // The first slot stays at zero because new levels enter at the other end and at most three
        // steps are made.
        EXPECT_EQ(app->level_history[0], 0.0f);
    }
    // The level is shared by the whole process; this returns it to a value far below the meter's
    // range.
    audio_level_db.store(-96.0f);
}

TEST(TickLevel, IdleTickKeepsUpWithTheSource) {
    // A source delivers 16,000 samples a second; the idle tick, every 33 ms, must take them all
    // so the meter shows the newest sound: here the tone that follows 1.5 s of silence.
    TempDir tmp;
    std::string wav = tmp.file("idle.wav");
    wav_write(wav, 16000, 1, 16, wav_signal(16000, {{1.5, 0, 0}, {2.0, 440, 0.5}}));
    WavSource source(wav, true);
    ASSERT_EQ(source.opened(), 1);
    auto app = make_app();
    app->sources.main_open = 1;
    double start = plat_now_seconds();
    while (plat_now_seconds() - start < 2.0) {
        tick(app.get(), 0.033f);
        plat_sleep_ms(33);
    }
    tick(app.get(), 0.033f);
    EXPECT_LT(audio_backlog_samples(), 3200u);
    EXPECT_GT(audio_level_db.load(), -30.0f);
    audio_level_db.store(-96.0f);
}

// A pending start has three outcomes: the engine has started and recognition runs, it is still
// starting and the request stays pending, or neither flag is set, which means the start failed and
// the App returns to idle.
TEST(TickControl, PendingStartResolves) {
    // While nothing recognises, the sources are told that only the meter reads (relaxed).
    struct Case {
        int started, starting;
        int pending, running;
        bool relaxed;
    } cases[] = {{1, 0, 0, 1, false}, {0, 1, 1, 0, true}, {0, 0, 0, 0, true}};
    RecognitionState* st = pipeline_state();
    for (const Case& c : cases) {
        auto app = make_app();
        app->recognition_pending = 1;
        st->started = c.started;
        st->starting = c.starting;
        // Preset to the opposite of the expected value, so the check passes only if the tick
        // really writes it.
        audio_relaxed = !c.relaxed;
        tick(app.get(), 0.033f);
        EXPECT_EQ(app->recognition_pending, c.pending);
        EXPECT_EQ(app->recognition_running, c.running);
        EXPECT_EQ(audio_relaxed.load(), c.relaxed) << c.started << c.starting;
    }
    audio_relaxed = false;
    pipeline_reset();
}

// With pass-through switched on, the overlay still has to take clicks while the pointer is on the
// control bar, so the tick lowers mouse_passthru there and raises it again elsewhere. The user's
// choice itself is unchanged, which the last toggle shows by ending at 0.
TEST(TickPointer, BarHoverLowersPassThroughAndPicksTheTimer) {
    auto app = make_app();
    toggle_passthrough(app.get());
    ASSERT_EQ(overlay_state()->mouse_passthru, 1);
    OverlayPointer p{};
    p.valid = p.window_valid = 1;
    p.window = {100, 500, 720, 168};
    struct Step {
        int x, y;
        int bar_hover, passthru, inside;
        uint32_t period;
    } steps[] = {
        {100 + 360, 500 + 24, 1, 0, 1, kTickFastMs},   // control bar
        {100 + 360, 500 + 100, 0, 1, 1, kTickFastMs},  // subtitles
        {50, 50, 0, 1, 0, kTickSlowMs},                // elsewhere
    };
    for (const Step& s : steps) {
        p.x = s.x;
        p.y = s.y;
        // Any slide is cleared before the tick, so that the pointer position alone decides the
        // timer period.
        app->slide_offset = 0;
        app_tick_at(app.get(), 0.033f, &p);
        EXPECT_EQ(app->bar_hover, s.bar_hover) << s.y;
        EXPECT_EQ(overlay_state()->mouse_passthru, s.passthru) << s.y;
        EXPECT_EQ(app->cursor_inside, s.inside) << s.y;
        EXPECT_EQ(overlay_state()->timer_ms, s.period) << s.y;
    }
    toggle_passthrough(app.get());
    EXPECT_EQ(overlay_state()->mouse_passthru, 0);
}

TEST(TickPointer, HoveredButtonFollowsThePointer) {
    auto app = make_app();
    OverlayPointer p{};
    p.valid = p.window_valid = 1;
    p.window = {0, 0, 720, 168};
    // By this sum the buttons start at x = 256 and are 26 wide, so button 3 covers 334 to 359 and
    // the pointer at 346 is near its middle.
    p.x = 250 + 6 + 26 * 3 + 12;  // centre of button 3
    p.y = 24;
    app_tick_at(app.get(), 0.033f, &p);
    EXPECT_EQ(app->hover_button, 3);
    p.x = 900;  // leaves the window
    app_tick_at(app.get(), 0.033f, &p);
    // -1 stands for no button, since 0 would be a valid index.
    EXPECT_EQ(app->hover_button, -1);
    EXPECT_EQ(app->cursor_inside, 0);
}

// Under XWayland polling freezes over native windows: after the view's leave event the frozen
// position counts as outside (the bar fades and pass-through returns) until the pointer enters
// again or polling sees it move.
TEST(TickPointer, LeaveEventEndsHoverWhilePollingIsFrozen) {
    auto app = make_app();
    toggle_passthrough(app.get());
    OverlayPointer p{};
    p.valid = p.window_valid = 1;
    p.window = {100, 500, 720, 168};
    p.x = 100 + 360;
    p.y = 500 + 24;  // the control bar
    app_tick_at(app.get(), 0.033f, &p);
    ASSERT_EQ(app->bar_hover, 1);
    ASSERT_EQ(overlay_state()->mouse_passthru, 0);
    overlay_on_leave();
    // The polled position is still over the bar in these ticks. Since it has not moved since the
    // leave event, it must not bring the hover back.
    for (int i = 0; i < 3; ++i) app_tick_at(app.get(), 0.033f, &p);  // the same, frozen position
    EXPECT_EQ(app->cursor_inside, 0);
    EXPECT_EQ(app->bar_hover, 0);
    EXPECT_EQ(overlay_state()->mouse_passthru, 1) << "clicks pass through again";
    // Three pixels keep the pointer on the bar; it is the change of position that overrules the
    // leave event.
    p.x += 3;  // polling moves again: inside by its word
    app_tick_at(app.get(), 0.033f, &p);
    EXPECT_EQ(app->bar_hover, 1);
    overlay_on_leave();
    app_tick_at(app.get(), 0.033f, &p);
    EXPECT_EQ(app->bar_hover, 0);
    // Here the position stays the same, so the enter event alone has to end the frozen state.
    overlay_on_enter();
    app_tick_at(app.get(), 0.033f, &p);
    EXPECT_EQ(app->bar_hover, 1);
    toggle_passthrough(app.get());
}

TEST(Wheel, StepsStopAtTheOldestAndTheNewestLine) {
    struct Case {
        int lines, steps;
        float offset;  // without fonts every block is its 14-px gap
    } cases[] = {{10, 8, 112}, {10, 9, 126}, {10, 100, 126}, {10, -3, 0}, {1, 5, 0}, {0, 5, 0}};
    for (const Case& c : cases) {
        auto app = make_app();
        for (int i = 0; i < c.lines; ++i) history_append(app.get(), "line", "", 1);
        app->scroll_idle = 1.0f;
        overlay_on_wheel(app.get(), c.steps);
        EXPECT_FLOAT_EQ(app->scroll_offset, c.offset) << c.lines << " lines, " << c.steps << " steps";
        EXPECT_EQ(app->scroll_idle, 0.0f);
    }
}

namespace {
// Ticks until a pending start has resolved (bounded).
void settle(App* app) {
    // At most 200 rounds of 25 ms, about 5 s. The sleep is real, to give the start time to finish
    // outside the tick. If it is still pending after that, the loop just ends and the caller's own
    // check fails.
    for (int i = 0; i < 200 && app->recognition_pending; ++i) {
        plat_sleep_ms(25);
        tick(app, 0.033f);
    }
}
}  // namespace

TEST(TickControl, RestartStopsThenRequestsAStartThatFailsBackToIdle) {
    TempDir no_models;
    ScopedEnv model_dir("TQ_MODEL_DIR", no_models.path().c_str());
    ScopedEnv model_zh("TQ_MODEL_ZH", no_models.path().c_str());
    ScopedEnv model_en("TQ_MODEL_EN", no_models.path().c_str());
    auto app = make_app();
    app->sources.main_open = 1;
    app->recognition_running = 1;
    app->last_line_id = 9;
    app->restart_requested = 1;
    tick(app.get(), 0.033f);
    EXPECT_EQ(app->restart_requested, 0);
    EXPECT_EQ(app->recognition_running, 0);
    EXPECT_EQ(app->last_line_id, 0);
    EXPECT_EQ(app->recognition_pending, 1);
    // Without a model the start fails; the tick then returns to idle.
    settle(app.get());
    EXPECT_EQ(app->recognition_pending, 0);
    EXPECT_EQ(app->recognition_running, 0);
    pipeline_stop();
    // A start asked for by the guide goes the same way.
    app->start_requested = 1;
    tick(app.get(), 0.033f);
    EXPECT_EQ(app->start_requested, 0);
    EXPECT_EQ(app->recognition_pending, 1);
    settle(app.get());
    EXPECT_EQ(app->recognition_pending, 0);
    pipeline_stop();
}

// The export's outcome stands at the overlay's foot for four seconds, below a fault's notice.
TEST(TickNotice, ExportOutcomeShowsForFourSeconds) {
    auto app = make_app();
    app->export_notice = "字幕已导出";
    app->export_notice_s = 4.0f;
    tick(app.get(), 0.1f);
    EXPECT_STREQ(app->notice, "字幕已导出");
    tick(app.get(), 0.1f, 38);
    EXPECT_STREQ(app->notice, "字幕已导出");
    tick(app.get(), 0.1f, 2);
    EXPECT_EQ(app->notice, nullptr);
}
