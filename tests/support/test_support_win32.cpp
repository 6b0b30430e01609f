// What the tests cannot take from Windows: no shell to run the system's tools, no FIFOs, no
// device that is a full disk. The tests that need them skip. Under Wine the Linux system beneath
// runs the desktop's commands.
#include <windows.h>

#include <chrono>
#include <thread>

#include "support/test_support.h"

int run_command(const std::string&, std::string* out) {
    if (out) out->clear();
    return -1;
}

bool have_shell() { return false; }

bool running_under_wine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll"), "wine_get_version") != nullptr;
    return wine;
}

int edge_slack_px() { return running_under_wine() ? 1 : 0; }

bool make_fifo(const std::string&, const std::string&) { return false; }

void open_fifo_writer(const std::string&) {}

bool make_full_disk_file(const std::string&) { return false; }

std::string desktop_path(const std::string& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    static ToUnix to_unix = (ToUnix)(void*)GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name");
    wchar_t wide[1024];
    if (!to_unix || !MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, 1024)) return "";
    char* unix_path = to_unix(wide);
    if (!unix_path) return "";
    std::string out = unix_path;
    HeapFree(GetProcessHeap(), 0, unix_path);
    return out;
}

// Wine runs a Linux program that CreateProcess names but gives no handle to it: the script leaves
// its output and then its status in files.
int desktop_run(const std::string& cmd, std::string* out) {
    if (out) out->clear();
    TempDir dir;
    std::string script = dir.file("run.sh"), done = desktop_path(dir.file("done"));
    if (done.empty()) return -1;  // not under Wine
    write_file(script, "( " + cmd + " ) > " + shell_quoted(desktop_path(dir.file("out"))) + "\necho $? > " +
                           shell_quoted(done + ".tmp") + "\nmv " + shell_quoted(done + ".tmp") + " " +
                           shell_quoted(done) + "\n");
    std::string line = "/bin/sh " + desktop_path(script);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    std::string status;
    for (int i = 0; i < 12000 && (status = read_file(dir.file("done"))).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (status.empty()) return -1;
    if (out) *out = read_file(dir.file("out"));
    return atoi(status.c_str());
}
