// Helpers shared by the tests.
#pragma once
#include <filesystem>
#include <string>

// A fresh folder under the system temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);  // value null = unset
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_;
};

// A UTF-8 path as the standard library takes it (a narrow path is the code page's on Windows).
std::filesystem::path utf8_path(const std::string& path);
// The UTF-8 path with the system's own separators, as its choosers and the program give it back.
std::string native_path(const std::string& path);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);
// Runs a shell command; returns its exit status and stores its standard output in *out when given.
// Where there is no shell (Windows) it returns -1: tests that need one ask have_shell() first.
int run_command(const std::string& cmd, std::string* out = nullptr);
bool have_shell();
// A command of the system the desktop and the test servers run on (xdotool, import, nginx): on
// Linux run_command; under Wine the shell of the Linux system beneath, which Wine starts like a
// program of its own (its status and output come back through files); -1 where there is none.
int desktop_run(const std::string& cmd, std::string* out = nullptr);
// A test's file as that system's commands name it.
std::string desktop_path(const std::string& path);
// `s` in single quotes for the shell.
std::string shell_quoted(const std::string& s);
// Files that only Linux can make; false elsewhere, where the test using them skips.
// A FIFO at `path`, also reachable as `alias`: opening it to read blocks until open_fifo_writer.
bool make_fifo(const std::string& path, const std::string& alias);
void open_fifo_writer(const std::string& alias);
// A link at `path` to a device whose every write fails with "no space left".
bool make_full_disk_file(const std::string& path);
// Linux: true while process `pid` runs. One that ended but is not reaped yet (its parent gone, the
// reaper of orphans can take seconds) counts as gone.
bool process_alive(int pid);
// Every transcript file in the "transcripts" folder of the program folder `program`, joined.
std::string read_transcripts(const std::string& program);
// True when the test program runs under Wine.
bool running_under_wine();
// How far a one-pixel line may lie inward of its place: Wine's GDI+ draws lines and fills without
// smoothing and puts a line on a half-pixel one pixel in. 0 where drawing is smoothed.
int edge_slack_px();
// The folder holding the test programs (and bin/linux).
std::string program_dir();
