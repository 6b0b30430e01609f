// The real program on a private X server with a window manager and a private sound server:
// the overlay window, its dressing, pass-through, subtitles from a played clip, and the exit.
#include <gtest/gtest.h>

#include "program_fixture.h"

// After gtest: Xlib's macros (None, Bool ...) would break its templates.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "kit/kit.h"
#include "platform/platform.h"
#include "support/pulse_daemon.h"
#include "support/test_support.h"
#include "support/x_session.h"

namespace {

constexpr double kWaitS = kProgramWaitS;

// The window manager's frame around a client window: the ancestor just below the root.
Window frame_of(Display* dpy, Window w) {
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
        if (children) XFree(children);
        if (parent == root) return w;
        w = parent;
    }
}

// The top-level window that takes the input at a screen point (input shapes honoured).
Window input_window_at(Display* dpy, int x, int y) {
    Window root = DefaultRootWindow(dpy), child = 0;
    int cx = 0, cy = 0;
    XTranslateCoordinates(dpy, root, root, x, y, &cx, &cy, &child);
    return child;
}

KitImage* screenshot(const TempDir& dir, const std::string& name) {
    std::string path = dir.file(name);
    if (run_command("/usr/bin/import -window root '" + path + "' 2>/dev/null") != 0) return nullptr;
    std::string png = read_file(path);
    return kit_image_from_png(reinterpret_cast<const unsigned char*>(png.data()), png.size());
}

// Pixels inside `g` (below its control-bar strip) that differ clearly between two screenshots.
int changed_pixels(const KitImage* a, const KitImage* b, const Geometry& g) {
    int sa = 0, sb = 0, n = 0;
    const uint32_t* pa = kit_image_pixels(a, &sa);
    const uint32_t* pb = kit_image_pixels(b, &sb);
    for (int y = g.y + 48; y < g.y + g.h; ++y)
        for (int x = g.x; x < g.x + g.w; ++x) {
            uint32_t u = pa[y * sa + x], v = pb[y * sb + x];
            int d = 0;
            for (int shift = 0; shift < 24; shift += 8) d += abs((int)((u >> shift) & 255) - (int)((v >> shift) & 255));
            n += d > 120;
        }
    return n;
}

TEST(AppProgram, OverlayShowsSubtitlesOfPlayedSound) {
    XSession x;
    ASSERT_TRUE(x.ready()) << x.error();
    PulseDaemon pulse;
    ASSERT_TRUE(pulse.started()) << pulse.error();

    // The overlay: one window titled exactly "Tarnquil", undecorated, kept above, 720 x 168 at the
    // bottom centre of the 1280 x 800 screen.
    ProgramFolder folder;
    ASSERT_TRUE(folder.ready());
    const TempDir& dir = folder.dir();
    std::string app = folder.app();
    int pid = 0;
    std::string id = folder.start_shown(pulse, &pid);
    ASSERT_FALSE(id.empty()) << read_file(dir.file("tarnquil.out"));
    std::string props;
    run_command("xprop -id " + id + " _NET_WM_STATE _MOTIF_WM_HINTS", &props);
    EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
    EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << props;
    Geometry g;
    ASSERT_TRUE(wait_until([&] { return (g = geometry_of(id)).w == 720 && g.y == 608; }, kWaitS)) << g.x << "," << g.y;
    EXPECT_EQ(g.x, (1280 - 720) / 2);
    EXPECT_EQ(g.h, 168);

    // Pass-through: Ctrl+Alt+L empties the input shape (the pointer stays outside the bar strip),
    // a second press gives the panel its input back.
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_NE(dpy, nullptr);
    Window frame = frame_of(dpy, (Window)strtoul(id.c_str(), nullptr, 10));
    int px = g.x + g.w / 2, py = g.y + g.h - 30;
    EXPECT_TRUE(wait_until([&] { return input_window_at(dpy, px, py) == frame; }, 10));
    run_command("xdotool key ctrl+alt+l");
    EXPECT_TRUE(wait_until([&] { return input_window_at(dpy, px, py) != frame; }, 10));
    run_command("xdotool key ctrl+alt+l");
    EXPECT_TRUE(wait_until([&] { return input_window_at(dpy, px, py) == frame; }, 10));
    XCloseDisplay(dpy);

    // Tone bursts into the sink: the synthetic recogniser writes "好" while there is sound.
    KitImage* before = screenshot(dir, "before.png");
    ASSERT_NE(before, nullptr);
    ASSERT_GT(pulse.play_tone_bursts(dir.file("clip.wav")), 0);
    auto transcript = [&] { return read_transcripts(app); };
    EXPECT_TRUE(wait_until([&] { return transcript().find("好") != std::string::npos; }, 60)) << folder.log();
    int changed = 0;
    EXPECT_TRUE(wait_until(
        [&] {
            KitImage* after = screenshot(dir, "after.png");
            changed = after ? changed_pixels(before, after, g) : 0;
            kit_image_destroy(&after);
            return changed > 40;
        },
        10))
        << changed;
    kit_image_destroy(&before);

    // The three bursts (1 s of tone, 1.2 s apart) through the sound server: each sentence's
    // transcript line gives its sound's start and end on the audio clock.
    const std::regex timed("\\| (\\d+):(\\d\\d):(\\d\\d)\\.(\\d{3})-(\\d+):(\\d\\d):(\\d\\d)\\.(\\d{3})\\] [^ ]");
    std::vector<std::pair<long, long>> spans;
    auto sentences = [&] {
        spans.clear();
        std::string text = transcript();
        for (std::sregex_iterator it(text.begin(), text.end(), timed), end; it != end; ++it) {
            const std::smatch& m = *it;
            auto ms = [&](int k) {
                return ((std::stol(m[k]) * 60 + std::stol(m[k + 1])) * 60 + std::stol(m[k + 2])) * 1000 +
                       std::stol(m[k + 3]);
            };
            spans.push_back({ms(1), ms(5)});
        }
        return spans.size() >= 3;
    };
    EXPECT_TRUE(wait_until(sentences, 30)) << transcript();
    for (size_t i = 0; i < spans.size(); ++i) {
        EXPECT_NEAR(spans[i].second - spans[i].first, 1000, 100) << "sentence " << i + 1 << "\n" << transcript();
        if (i > 0) EXPECT_NEAR(spans[i].first - spans[i - 1].first, 2200, 100) << "sentence " << i + 1;
    }

    // An orderly exit on SIGTERM: the four exit steps in their order, the window rectangle saved.
    kill(ProgramFolder::program_of(pid), SIGTERM);
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, 20));
    std::string log = folder.log();
    size_t a = log.find("exit: transcript closed"), b = log.find("exit: pipe stopped"),
           c = log.find("exit: audio closed"), d = log.find("exit: update shutdown");
    ASSERT_NE(d, std::string::npos) << log;
    EXPECT_TRUE(a < b && b < c && c < d) << log;
    std::string settings = read_file(app + "/tarnquil.json");
    EXPECT_NE(settings.find("\"x\": 280"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"y\": 608"), std::string::npos) << settings;
}

}  // namespace
