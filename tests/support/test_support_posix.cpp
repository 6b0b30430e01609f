// What the tests take from Linux itself: its shell and tools, FIFOs, a full disk, /proc.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/test_support.h"

int run_command(const std::string& cmd, std::string* out) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // Called only after the pipe is read to its end, so a command with much output is not cut off;
    // it waits for the shell to finish. A shell ended by a signal has no exit status and gives -1.
    int status = pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_shell() { return true; }

bool running_under_wine() { return false; }

int edge_slack_px() { return 0; }

int desktop_run(const std::string& cmd, std::string* out) { return run_command(cmd, out); }

std::string desktop_path(const std::string& path) { return path; }

bool make_fifo(const std::string& path, const std::string& alias) {
    // The alias is a hard link, a second name of the same FIFO, so a writer opening the alias
    // releases a reader blocked on `path`.
    return mkfifo(path.c_str(), 0600) == 0 && link(path.c_str(), alias.c_str()) == 0;
}

void open_fifo_writer(const std::string& alias) {
    // Blocks until a reader has the FIFO open too; closing at once then gives that reader end of
    // file.
    int fd = open(alias.c_str(), O_WRONLY);
    if (fd >= 0) close(fd);
}

bool make_full_disk_file(const std::string& path) { return symlink("/dev/full", path.c_str()) == 0; }

bool process_alive(int pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one counts: in "42 (a) b) S 1" the state S is two characters after it. A process that
    // is gone has no file, which reads as empty and gives false.
    size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
    char state = stat[name_end + 2];
    return state != 'Z' && state != 'X';
}
