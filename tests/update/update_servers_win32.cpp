// The servers as Linux processes started through Wine. Wine runs a Linux program that
// CreateProcess names, but gives no handle to it: each one runs under a small shell script that
// writes its pid (stopped with kill) or its exit status (waited for by polling) into a file, and
// runs under `timeout` so that a test program that dies cannot leave a server running for long.
#include <winsock2.h>
// after winsock2.h
#include <windows.h>

#include <chrono>
#include <thread>

#include "update/update_servers.h"

namespace {
constexpr const char* kServerLifetime = "600";

std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Starts /bin/sh on `script` (written to `dir`); false when Wine cannot start it.
bool start_script(const TempDir& dir, const std::string& script) {
    std::string file = dir.file("run.sh");
    write_file(file, script);
    std::string line = "/bin/sh " + server_path(file);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);
    return true;
}

// Waits up to `seconds` until `path` holds text.
bool wait_for_file(const std::string& path, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (!read_file(path).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool winsock_ready() {
    static bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((u_short)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}
}  // namespace

std::string server_path(const std::string& path) {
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

int server_command(const std::string& cmd, std::string* out) {
    if (out) out->clear();
    TempDir dir;
    std::string done = server_path(dir.file("done"));
    std::string script = "( " + cmd + " ) > " + shell_quoted(server_path(dir.file("out"))) + "\necho $? > " +
                         shell_quoted(done + ".tmp") + "\nmv " + shell_quoted(done + ".tmp") + " " +
                         shell_quoted(done) + "\n";
    if (!start_script(dir, script) || !wait_for_file(dir.file("done"), 120)) return -1;
    if (out) *out = read_file(dir.file("out"));
    return std::stoi(read_file(dir.file("done")));
}

bool port_open(int port) {
    if (!winsock_ready()) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(port);
    bool ok = connect(s, (sockaddr*)&addr, sizeof addr) == 0;
    closesocket(s);
    return ok;
}

int free_port() {
    if (!winsock_ready()) return 0;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = loopback(0);
    int len = sizeof addr;
    int port = 0;
    if (bind(s, (sockaddr*)&addr, sizeof addr) == 0 && getsockname(s, (sockaddr*)&addr, &len) == 0)
        port = ntohs(addr.sin_port);
    closesocket(s);
    return port;
}

bool ca_file_honoured() { return false; }

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const std::vector<std::string>& argv) {
    std::string pid_file = server_path(dir_.file("pid"));
    std::string script = "echo $$ > " + shell_quoted(pid_file + ".tmp") + "\nmv " + shell_quoted(pid_file + ".tmp") +
                         " " + shell_quoted(pid_file) + "\nexec timeout " + kServerLifetime;
    for (const std::string& a : argv) script += " " + shell_quoted(a);
    script += " < /dev/null > /dev/null 2>&1\n";
    if (!start_script(dir_, script) || !wait_for_file(dir_.file("pid"), 10)) return false;
    pid_ = std::stoi(read_file(dir_.file("pid")));
    return true;
}

void ServerProcess::stop() {
    if (pid_ <= 0) return;
    std::string pid = std::to_string(pid_);
    // Waited for at most 5 s: the process that reaps it is not ours.
    server_command("kill -TERM " + pid + "; for i in $(seq 250); do kill -0 " + pid +
                   " 2>/dev/null || break; sleep 0.02; done");
    pid_ = -1;
}
