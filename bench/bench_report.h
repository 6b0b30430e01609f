// What every benchmark reports the same way: CPU per named thread, read from /proc, and one
// line per goal, which tools/bench.sh gathers into its closing table.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

// CPU seconds (user + system) of the threads of one name, summed: four audio pumps are one line.
struct ThreadCpu {
    std::string name;
    double seconds;
};

// The threads of process `pid` (0: this one) by name, from /proc/<pid>/task/*/stat. Threads that
// ended before the sample are not in it.
inline std::vector<ThreadCpu> thread_cpu_sample(int pid = 0) {
    std::vector<ThreadCpu> out;
    std::string dir = "/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    const double tick = (double)sysconf(_SC_CLK_TCK);
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = fopen((dir + "/" + e->d_name + "/stat").c_str(), "r");
        if (!f) continue;
        char line[1024] = {};
        bool read = fgets(line, sizeof line, f) != nullptr;
        fclose(f);
        // "tid (comm) state ..." where comm may hold spaces and parentheses: it ends at the last ')'.
        char* open = strchr(line, '(');
        char* close = strrchr(line, ')');
        unsigned long utime = 0, stime = 0;
        if (!read || !open || !close ||
            sscanf(close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
            continue;
        std::string name(open + 1, close);
        double seconds = (double)(utime + stime) / tick;
        // A thread of this process reads its own clock, in nanoseconds rather than the ticks of
        // /proc (10 ms, too coarse for a thread that costs a few ms a run).
        timespec ts;
        clockid_t clock = (clockid_t)((~(unsigned)atoi(e->d_name) << 3) | 6);
        if (pid == 0 && clock_gettime(clock, &ts) == 0) seconds = (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
        bool added = false;
        for (ThreadCpu& t : out)
            if (t.name == name) t.seconds += seconds, added = true;
        if (!added) out.push_back({name, seconds});
    }
    closedir(d);
    return out;
}

// Prints, per thread name, the CPU spent between the two samples as percent of one core over
// `wall_s` seconds. A name only in `after` started during the run and counts from zero.
inline void thread_cpu_report(const char* label, const std::vector<ThreadCpu>& before,
                              const std::vector<ThreadCpu>& after, double wall_s) {
    printf("  CPU per thread, %s (%% of a core over %.1f s):", label, wall_s);
    for (const ThreadCpu& a : after) {
        double start = 0;
        for (const ThreadCpu& b : before)
            if (b.name == a.name) start = b.seconds;
        printf(" %s %.2f", a.name.c_str(), 100.0 * (a.seconds - start) / wall_s);
    }
    printf("\n");
}

// Resident memory of process `pid` (0: this one) in MB, from VmRSS in /proc/<pid>/status; -1 when
// it cannot be read.
inline double rss_mb(int pid = 0) {
    std::string path = "/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/status";
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return -1;
    char line[256];
    double kb = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %lf", &kb) == 1) break;
    fclose(f);
    return kb < 0 ? -1 : kb / 1024.0;
}

// One measured figure against its goal (`value` must not exceed `limit`). tools/bench.sh collects
// these lines into the table it prints at the end.
inline void bench_goal(const char* what, double value, double limit, const char* unit) {
    printf("goal\t%s\t%.3f %s\t<= %.3f %s\t%s\n", what, value, unit, limit, unit, value <= limit ? "held" : "not held");
}
