// CPU of the running program while idle (no models, so no recognition; pointer elsewhere; the
// sound server of PULSE_SERVER live, else none) against a bare kit main loop with one shown
// window and a 100 ms timer that polls the pointer, measured in the same run. Goal: under 0.5 %
// of a core, about the reference's cost; and its resident memory without models, under 60 MB.
// Without a display the benchmark re-runs itself under xvfb-run.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_report.h"
#include "kit/kit.h"
#include "platform/platform.h"

namespace {

constexpr int kSettleMs = 3000;
constexpr int kMeasureMs = 10000;

// CPU time in ns of the process's threads (schedstat: first field is the time on a CPU), all of
// them or only the main (UI) thread.
double cpu_ns(int pid, bool ui_only) {
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    double total = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || (ui_only && atoi(e->d_name) != pid)) continue;
        FILE* f = fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (!f) continue;
        double ns = 0;
        if (fscanf(f, "%lf", &ns) == 1) total += ns;
        fclose(f);
    }
    closedir(d);
    return total;
}

struct Usage {
    double total = -1;   // percent of one core, every thread
    double ui = -1;      // the main thread alone
    double rss_mb = -1;  // resident memory at the end of the window
    std::vector<ThreadCpu> threads_before, threads_after;
    double wall = 0;
};

int spawn(const char* const* argv) {
    int pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    return pid;
}

// Percent of one core used by the process over the measuring window, after it settled.
Usage idle_usage(const char* const* argv) {
    Usage u;
    int pid = spawn(argv);
    if (pid <= 0) return u;
    plat_sleep_ms(kSettleMs);
    if (waitpid(pid, nullptr, WNOHANG) == pid) return u;  // it ended: nothing to measure
    u.threads_before = thread_cpu_sample(pid);
    double t0 = cpu_ns(pid, false), ui0 = cpu_ns(pid, true), w0 = plat_now_seconds();
    plat_sleep_ms(kMeasureMs);
    double t1 = cpu_ns(pid, false), ui1 = cpu_ns(pid, true), w1 = plat_now_seconds();
    u.threads_after = thread_cpu_sample(pid);
    u.rss_mb = rss_mb(pid);
    u.wall = w1 - w0;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (t0 < 0 || t1 < 0) return u;
    u.total = (t1 - t0) / 1e9 / (w1 - w0) * 100.0;
    u.ui = (ui1 - ui0) / 1e9 / (w1 - w0) * 100.0;
    return u;
}

std::string self_path() {
    char buf[1024];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

// The reference: one shown window and a 100 ms timer that only reads the pointer.
void reference_tick(void*) {
    int x, y, down;
    kit_pointer(&x, &y, &down);
}
void* reference_create() {
    static KitWindow* window = kit_window_create("reference");
    kit_window_resize(window, 720, 168);
    kit_window_show(window);
    static KitTimer* timer = kit_timer_start(100, reference_tick, nullptr);
    return timer;
}

Usage g_reference, g_program;
bool g_live_server = false;

void BM_ReferenceIdle(benchmark::State& state) {
    std::string self = self_path();
    const char* argv[] = {self.c_str(), "--reference", nullptr};
    for (auto _ : state) g_reference = idle_usage(argv);
    if (g_reference.total < 0) state.SkipWithError("the reference did not keep running");
    state.counters["cpu_percent"] = g_reference.total;
}

void BM_ProgramIdle(benchmark::State& state) {
    // The program keeps settings beside itself: run a copy in a folder of its own.
    char tmpl[] = "/tmp/tq-idle-XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string dir = tmpl;
    std::string setup = "cp '" TQ_BINARY_DIR "/tarnquil' '" + dir + "/tarnquil' && mkdir -p '" + dir +
                        "/bin' && ln -s '" TQ_BINARY_DIR "/bin/linux' '" + dir +
                        "/bin/linux' && printf '{\"onboard_done\": 1}' > '" + dir + "/tarnquil.json'";
    if (system(setup.c_str()) != 0) {
        state.SkipWithError("cannot prepare the program folder");
        return;
    }
    // No models, so recognition stays off. With a live sound server (PULSE_SERVER, as tools/bench.sh
    // runs it) the system sound is captured and drained by the tick; without one the program
    // keeps retrying the connection.
    g_live_server = getenv("PULSE_SERVER") && *getenv("PULSE_SERVER");
    if (!g_live_server) setenv("PULSE_SERVER", ("unix:" + dir + "/no-such-socket").c_str(), 1);
    setenv("LOCALAPPDATA", dir.c_str(), 1);
    std::string program = dir + "/tarnquil";
    const char* argv[] = {program.c_str(), nullptr};
    for (auto _ : state) g_program = idle_usage(argv);
    if (g_program.total < 0) state.SkipWithError("the program did not keep running");
    state.counters["cpu_percent"] = g_program.total;
    state.counters["ui_thread_percent"] = g_program.ui;
    system(("rm -rf '" + dir + "'").c_str());
}

BENCHMARK(BM_ReferenceIdle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramIdle)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "--reference") == 0) return kit_main(reference_create, nullptr);
    if (!getenv("DISPLAY") || !*getenv("DISPLAY")) {
        std::string self = self_path();
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp", self.c_str(), nullptr);
        perror("xvfb-run");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_reference.total > 0 && g_program.total >= 0)
        printf(
            "idle, %s: %.2f %% of a core (UI thread %.2f %%), %.2fx the reference (bare kit loop with a shown "
            "window and a 100 ms pointer-polling timer: %.2f %%); goal < 0.5 %%\n",
            g_live_server ? "live sound server" : "no sound server", g_program.total, g_program.ui,
            g_program.total / g_reference.total, g_reference.total);
    if (g_program.total >= 0) {
        thread_cpu_report("idle program", g_program.threads_before, g_program.threads_after, g_program.wall);
        printf("idle program, no models: %.0f MB resident\n", g_program.rss_mb);
        bench_goal("CPU idle, recognition off, % of a core", g_program.total, 0.5, "%");
        bench_goal("resident memory, no models, MB", g_program.rss_mb, 60.0, "MB");
    }
    return 0;
}
