// The servers as Linux processes started through Wine (desktop_run). Each one runs under a small
// shell script that writes its pid (stopped with kill) into a file, and runs under `timeout` so
// that a test program that dies cannot leave a server running for long.
#include <winsock2.h>
// after winsock2.h
#include <windows.h>

#include <chrono>
#include <thread>

#include "update/update_servers.h"

namespace {
constexpr const char* kServerLifetime = "600";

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

std::string server_path(const std::string& path) { return desktop_path(path); }

int server_command(const std::string& cmd, std::string* out) { return desktop_run(cmd, out); }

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
    std::string file = dir_.file("run.sh");
    write_file(file, script);
    // In the background: the server outlives the shell that starts it.
    if (server_command("sh " + shell_quoted(server_path(file)) + " &") != 0 || !wait_for_file(dir_.file("pid"), 10))
        return false;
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
