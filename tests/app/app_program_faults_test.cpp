// The real program through what a bad day brings: a kill, the X server going away, a second start
// in the same folder, a disk that fills up, a model file that breaks and comes back.
#include <gtest/gtest.h>

#include "program_fixture.h"

#include <signal.h>

#include <ctime>
#include <regex>
#include <string>

#include "overlay/overlay_geometry.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Takes a mount made by the test away again at the end.
struct Unmount {
    std::string at;
    ~Unmount() { run_command("umount -l '" + at + "' 2>/dev/null"); }
};

// The settings file's "key": value line holds `value`.
bool setting_is(const ProgramFolder& folder, const std::string& key, int value) {
    return has(folder.settings(), "\"" + key + "\": " + std::to_string(value) + ",");
}

// The centre of control-bar button `k` of the overlay at `g`, as "x y" on the screen.
std::string bar_button(const Geometry& g, int k) {
    int x = g.x + (int)((g.w - kBarWidth) / 2 + 6 + kButtonStep * k + kButtonSize / 2);
    return std::to_string(x) + " " + std::to_string(g.y + (int)(kButtonTop + kButtonSize / 2));
}

// Clicks control-bar button `k` (the bar shows while the pointer is on it).
void click_bar_button(const Geometry& g, int k) {
    run_command("xdotool mousemove " + bar_button(g, k) + " sleep 0.5 click 1");
}

class ProgramFaults : public ::testing::Test {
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

// A move of the window and a translation switched on from the control bar reach the settings file
// at once: a kill -9 afterwards loses neither.
TEST_F(ProgramFaults, ChangesOnTheOverlayOutliveAKill) {
    int pid = 0;
    std::string id = folder.start_shown(pulse, &pid);
    ASSERT_FALSE(id.empty()) << read_file(folder.dir().file("tarnquil.out"));
    Geometry g;
    ASSERT_TRUE(wait_until([&] { return (g = geometry_of(id)).y == 608; }, kProgramWaitS));
    // Dragged by the bar's move button; saved once the button is up.
    run_command("xdotool mousemove " + bar_button(g, 1) +
                " sleep 0.5 mousedown 1 sleep 0.3 mousemove_relative -- -100 -150 sleep 0.5");
    Geometry moved;
    EXPECT_TRUE(wait_until([&] { return (moved = geometry_of(id)).y < g.y - 100; }, 10)) << moved.x << "," << moved.y;
    run_command("xdotool mouseup 1");
    g = moved;
    click_bar_button(g, 3);  // live translation
    EXPECT_TRUE(wait_until([&] { return has(folder.log(), "[ui] 实时翻译切换为 开"); }, 10)) << folder.log();
    EXPECT_TRUE(wait_until([&] { return setting_is(folder, "x", g.x) && setting_is(folder, "translate", 1); }, 10))
        << folder.settings();
    kill(ProgramFolder::program_of(pid), SIGKILL);
    ASSERT_TRUE(wait_until([&] { return !process_alive(pid); }, 20));
    EXPECT_EQ(geometry_of(id).x, -1);  // gone
    EXPECT_TRUE(setting_is(folder, "x", g.x)) << folder.settings();
    EXPECT_TRUE(setting_is(folder, "y", g.y)) << folder.settings();
    EXPECT_TRUE(setting_is(folder, "translate", 1)) << folder.settings();
}

// The X server going away ends the program through its whole shutdown: the transcript closed, the
// pipeline, the sound and the updater stopped, in that order, and a plain exit status.
TEST_F(ProgramFaults, LosingTheDisplayRunsTheShutdown) {
    int pid = 0;
    std::string id = folder.start_shown(pulse, &pid);
    ASSERT_FALSE(id.empty()) << read_file(folder.dir().file("tarnquil.out"));
    ASSERT_TRUE(wait_until([&] { return has(folder.log(), "[pipe]"); }, kProgramWaitS)) << folder.log();
    x.stop();
    ASSERT_TRUE(wait_until([&] { return !process_alive(pid); }, 30)) << folder.log();
    std::string log = folder.log();
    size_t a = log.find("exit: transcript closed"), b = log.find("exit: pipe stopped"),
           c = log.find("exit: audio closed"), d = log.find("exit: update shutdown");
    ASSERT_NE(d, std::string::npos) << log << read_file(folder.dir().file("tarnquil.out"));
    EXPECT_TRUE(a < b && b < c && c < d) << log;
    EXPECT_TRUE(has(log, "[ui] 与 X 显示服务器的连接断开")) << log;
    EXPECT_EQ(folder.status(), 0) << read_file(folder.dir().file("tarnquil.out"));
}

// A second start in the same folder asks the first to come forward and ends at once; the first
// goes on alone with its one overlay.
TEST_F(ProgramFaults, SecondStartInTheFolderBringsTheFirstForward) {
    int pid = 0;
    std::string id = folder.start_shown(pulse, &pid);
    ASSERT_FALSE(id.empty()) << read_file(folder.dir().file("tarnquil.out"));
    int second = folder.start(pulse, "second.out");
    ASSERT_GT(second, 0);
    EXPECT_TRUE(wait_until([&] { return !process_alive(second); }, 20));
    EXPECT_EQ(folder.status("second.out"), 0) << read_file(folder.dir().file("second.out"));
    EXPECT_TRUE(wait_until([&] { return has(folder.log(), "[ui] 又一次启动请求把窗口带到前面"); }, 10)) << folder.log();
    EXPECT_TRUE(has(folder.log(), "[ui] 这个程序文件夹里的 Tarnquil 已在运行，已请它到前面来")) << folder.log();
    plat_sleep_ms(1000);  // a second overlay would have shown by now
    EXPECT_EQ(overlay_windows(), id + "\n");
    EXPECT_TRUE(process_alive(pid));
}

// The transcript folder is a disk of 4 KiB that the file of this hour has all but filled. The
// sentences that find no room are held (the overlay says so) and go in whole, in their order, once
// the disk has room again; no line is ever cut or glued to the next.
TEST_F(ProgramFaults, FullDiskCutsNoTranscriptLine) {
    std::string transcripts = folder.app() + "/transcripts";
    run_command("mkdir -p '" + transcripts + "'");
    if (run_command("mount -t tmpfs -o size=4k tmpfs '" + transcripts + "' 2>/dev/null") != 0)
        GTEST_SKIP() << "no tmpfs mount here (needs root)";
    Unmount unmount{transcripts};
    // This hour's file and the next one's, 20 bytes short of the 4096 the disk holds.
    const std::string old_line = "[2000-01-01 00:00:00.0000] " + std::string(57, 'o') + "\n";  // 85 bytes
    std::string filler;
    while (filler.size() + old_line.size() <= 4076) filler += old_line;
    filler += std::string(4076 - filler.size() - 1, 'o') + "\n";
    time_t now = time(nullptr);
    char key[32];
    strftime(key, sizeof key, "%Y-%m-%d-%H", localtime(&now));
    write_file(transcripts + "/" + key + ".txt", filler);

    int pid = 0;
    std::string id = folder.start_shown(pulse, &pid);
    ASSERT_FALSE(id.empty()) << read_file(folder.dir().file("tarnquil.out"));
    ASSERT_GT(pulse.play_tone_bursts(folder.dir().file("clip.wav")), 0);
    EXPECT_TRUE(wait_until([&] { return has(folder.log(), "[tr] 写不进转写文件"); }, 60)) << folder.log();
    EXPECT_TRUE(wait_until([&] { return has(folder.log(), "[ui] 提示：转写写不进文件，稍后补写"); }, 10))
        << folder.log();
    run_command("import -window root '" + folder.dir().file("full.png") + "' 2>/dev/null");
    EXPECT_EQ(read_transcripts(folder.app()), filler);  // nothing half-written

    ASSERT_EQ(run_command("mount -o remount,size=64k '" + transcripts + "'"), 0);
    ASSERT_GT(pulse.play_tone_bursts(folder.dir().file("clip2.wav")), 0);
    EXPECT_TRUE(wait_until([&] { return has(folder.log(), "[ui] 提示已撤下"); }, 60)) << folder.log();
    std::string text = read_transcripts(folder.app());
    ASSERT_EQ(text.substr(0, filler.size()), filler);
    std::string added = text.substr(filler.size());
    // Each line whole: its timestamp, the sentence's times, its text.
    const std::regex whole(
        "(\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}0 \\| \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\| "
        "\\d+:\\d\\d:\\d\\d\\.\\d{3}-\\d+:\\d\\d:\\d\\d\\.\\d{3}\\] [^\\[\\n]+\\n)+");
    EXPECT_TRUE(std::regex_match(added, whole)) << added;
    int lines = 0;
    for (char c : added) lines += c == '\n';
    EXPECT_GE(lines, 2) << added;  // the held sentence and one after it
    kill(ProgramFolder::program_of(pid), SIGTERM);
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, 20));
}

// Makes the program folder read-only with a bind mount over itself; false where that cannot be done.
bool mount_read_only(const std::string& app) {
    return run_command("mount --bind '" + app + "' '" + app + "' 2>/dev/null") == 0 &&
           run_command("mount -o remount,ro,bind '" + app + "'") == 0;
}

// A program folder nothing may write to is an installed program: the settings go to the user's
// settings folder and survive a restart there, the transcript lines to the user's data folder,
// and a second start is still refused (the lock is the user's).
TEST_F(ProgramFaults, ReadOnlyFolderKeepsTheFilesInTheUserFolders) {
    std::string app = folder.app();
    ASSERT_EQ(run_command("mkdir -p '" + folder.dir().file("home/config/tarnquil") + "' && cp '" + app +
                          "/tarnquil.json' '" + folder.dir().file("home/config/tarnquil") + "/'"),
              0);
    Unmount unmount{app};
    if (!mount_read_only(app)) GTEST_SKIP() << "no bind mount here (needs root)";
    int pid = 0;
    std::string id = folder.start_shown(pulse, &pid);
    ASSERT_FALSE(id.empty()) << read_file(folder.dir().file("tarnquil.out"));
    ASSERT_GT(pulse.play_tone_bursts(folder.dir().file("clip.wav")), 0);
    EXPECT_TRUE(wait_until([&] { return count_of(folder.log(), "[asr] final") >= 2; }, 60)) << folder.log();
    run_command("xdotool windowmove " + id + " 130 210");
    std::string saved = folder.dir().file("home/config/tarnquil/tarnquil.json");
    EXPECT_TRUE(wait_until([&] { return has(read_file(saved), "\"x\": 130,"); }, 20)) << read_file(saved);
    std::string lines;
    run_command("cat '" + folder.dir().file("home/data/tarnquil/transcripts") + "'/*.txt 2>/dev/null", &lines);
    EXPECT_FALSE(lines.empty()) << folder.log();
    int second = folder.start(pulse, "second.out");
    EXPECT_TRUE(wait_until([&] { return !process_alive(second); }, 20));
    EXPECT_TRUE(has(folder.log(), "[ui] 这个程序文件夹里的 Tarnquil 已在运行")) << folder.log();
    kill(ProgramFolder::program_of(pid), SIGTERM);
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, 20));
    std::string log = folder.log();
    EXPECT_EQ(count_of(log, "[cfg] 写不进"), 0) << log;
    EXPECT_EQ(count_of(log, "[tr] 打不开转写文件"), 0) << log;
    // The restart reads the moved place back from the user's folder.
    id = folder.start_shown(pulse, &pid);
    ASSERT_FALSE(id.empty()) << read_file(folder.dir().file("tarnquil.out"));
    EXPECT_TRUE(wait_until([&] { return geometry_of(id).x == 130; }, 10)) << geometry_of(id).x;
    kill(ProgramFolder::program_of(pid), SIGTERM);
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, 20));
}

// An installed program whose user folders cannot be written either: settings and transcripts are
// not saved, which the log says once (not at every sentence or move) and the overlay says while it
// lasts. A second start is still refused.
TEST_F(ProgramFaults, ReadOnlyFolderIsSaidOnceAndOnScreen) {
    std::string app = folder.app();
    ASSERT_EQ(run_command("mkdir -p '" + app + "/config/tarnquil' && cp '" + app + "/tarnquil.json' '" + app +
                          "/config/tarnquil/'"),
              0);
    Unmount unmount{app};
    if (!mount_read_only(app)) GTEST_SKIP() << "no bind mount here (needs root)";
    folder.set_env("XDG_CONFIG_HOME='" + app + "/config' XDG_DATA_HOME='" + app + "/data'");
    int pid = 0;
    std::string id = folder.start_shown(pulse, &pid);
    ASSERT_FALSE(id.empty()) << read_file(folder.dir().file("tarnquil.out"));
    EXPECT_TRUE(wait_until([&] { return has(folder.log(), "[ui] 提示：设置与转写无法保存（用户文件夹不可写）"); }, 20))
        << folder.log();
    ASSERT_GT(pulse.play_tone_bursts(folder.dir().file("clip.wav")), 0);
    EXPECT_TRUE(wait_until([&] { return count_of(folder.log(), "[asr] final") >= 2; }, 60)) << folder.log();
    for (int x : {100, 140}) {
        run_command("xdotool windowmove " + id + " " + std::to_string(x) + " 200");
        wait_until([&] { return geometry_of(id).x == x; }, 10);
    }
    plat_sleep_ms(500);
    std::string log = folder.log();
    EXPECT_EQ(count_of(log, "[tr] 打不开转写文件"), 1) << log;
    EXPECT_EQ(count_of(log, "[cfg] 写不进"), 1) << log;
    int second = folder.start(pulse, "second.out");
    EXPECT_TRUE(wait_until([&] { return !process_alive(second); }, 20));
    EXPECT_TRUE(has(folder.log(), "[ui] 这个程序文件夹里的 Tarnquil 已在运行")) << folder.log();
    kill(ProgramFolder::program_of(pid), SIGTERM);
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, 20));
}

// A truncated encoder stops recognition (the start that follows says why) and the restored one
// brings it back, without the guide or any other action of the user.
TEST_F(ProgramFaults, ABrokenEncoderStopsRecognitionAndItsRepairBringsItBack) {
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
