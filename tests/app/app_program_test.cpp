// The real program on a private X server with a window manager and a private sound server:
// the overlay window, its dressing, pass-through, subtitles from a played clip, and the exit.
#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool ...) would break its templates.
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "kit/kit.h"
#include "platform/platform.h"
#include "support/pulse_daemon.h"
#include "support/test_support.h"
#include "support/x_session.h"

namespace {

constexpr double kWaitS = 30.0;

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

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

int field(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    return at == std::string::npos ? -1 : atoi(text.c_str() + at + label.size());
}

Geometry geometry_of(const std::string& id) {
    std::string out;
    run_command("xwininfo -id " + id, &out);
    return Geometry{field(out, "Absolute upper-left X:"), field(out, "Absolute upper-left Y:"), field(out, "Width:"),
                    field(out, "Height:")};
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

    TempDir dir;
    ASSERT_EQ(run_command("/usr/bin/python3 '" TQ_SOURCE_DIR "/tools/gen_asr_models.py' '" + dir.file("models") +
                          "' >/dev/null 2>&1"),
              0);
    // The program keeps its settings and transcripts beside itself: a folder of its own.
    std::string app = dir.file("app");
    ASSERT_EQ(run_command("mkdir -p '" + app + "/bin' && cp '" TQ_BINARY_DIR "/tarnquil' '" + app +
                          "/' && ln -s '" TQ_BINARY_DIR "/bin/linux' '" + app + "/bin/linux'"),
              0);
    write_file(app + "/tarnquil.json", "{\n  \"onboard_done\": 1,\n  \"punct\": 1\n}\n");
    // The overlay: one window titled exactly "Tarnquil", undecorated, kept above, 720 x 168 at the
    // bottom centre of the 1280 x 800 screen. On a loaded machine a display that has just come up
    // may refuse the program's first connection (it then exits at once): a bounded number of starts.
    int pid = 0;
    std::string id;
    auto window_shown = [&] {
        bool found = run_command("xdotool search --onlyvisible --name '^Tarnquil$' 2>/dev/null", &id) == 0;
        if (!found) id.clear();
        return !id.empty();
    };
    for (int attempt = 0; attempt < 3 && id.empty(); ++attempt) {
        // Started like a player of the sound server, so that it is stopped with it at the latest.
        pid = pulse.start_player("'" + app + "/tarnquil' >'" + dir.file("tarnquil.log") + "' 2>&1",
                                 "LOCALAPPDATA='" + dir.file("log") + "' TQ_MODEL_DIR='" + dir.file("models/asr-a") +
                                     "' TQ_PUNCT_DIR='" + dir.file("models/punct") + "' TQ_MT_DIR='" + dir.file("mt") +
                                     "'");
        ASSERT_GT(pid, 0);
        wait_until([&] { return window_shown() || !process_alive(pid); }, kWaitS);
        if (process_alive(pid)) break;  // still running: no second instance
    }
    ASSERT_FALSE(id.empty()) << read_file(dir.file("tarnquil.log"));
    id = id.substr(0, id.find('\n'));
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
    EXPECT_TRUE(wait_until([&] { return transcript().find("好") != std::string::npos; }, 60))
        << read_file(dir.file("tarnquil.log"));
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

    // An orderly exit on SIGTERM: the four exit steps in their order, the window rectangle saved.
    pulse.stop_player(pid);  // SIGTERM
    EXPECT_TRUE(wait_until([&] { return !process_alive(pid); }, 20));
    std::string log;
    run_command("cat '" + dir.file("log") + "'/Tarnquil/*.log 2>/dev/null", &log);
    size_t a = log.find("exit: transcript closed"), b = log.find("exit: pipe stopped"),
           c = log.find("exit: audio closed"), d = log.find("exit: update shutdown");
    ASSERT_NE(d, std::string::npos) << log;
    EXPECT_TRUE(a < b && b < c && c < d) << log;
    std::string settings = read_file(app + "/tarnquil.json");
    EXPECT_NE(settings.find("\"x\": 280"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"y\": 608"), std::string::npos) << settings;
}

}  // namespace
