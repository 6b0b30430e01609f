// Real HTTP servers on 127.0.0.1 for the updater's tests, started here and stopped by pid.
#pragma once
#include <string>
#include <vector>

#include "support/test_support.h"
#include "update/http_client.h"
#include "update/update_state.h"

// The servers, openssl and python3 are Linux programs. A Windows test program under Wine starts
// them through Wine and names its files to them by their Linux paths.
std::string server_path(const std::string& path);  // a test's file as the servers see it
// Runs a shell command where the servers run; its exit status (-1 when it cannot run).
int server_command(const std::string& cmd, std::string* out = nullptr);
bool port_open(int port);  // on 127.0.0.1
int free_port();           // on 127.0.0.1, free at the time of asking
// False where the system's store alone decides which certificates are trusted (WinINet).
bool ca_file_honoured();

// One server process (argv[0] found on PATH); stopped (SIGTERM, then waited for) on destruction.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    bool start(const std::vector<std::string>& argv);
    void stop();

private:
    int pid_ = -1;
    TempDir dir_;  // under Wine: the script that starts the server and the pid it writes
};

// The fault-injecting server of fault_server.py; with a certificate it speaks HTTPS. It listens on
// `host` (127.0.0.1 or ::1) at `port` (0: one the system picks).
class FaultServer {
public:
    explicit FaultServer(const std::string& cert = "", const std::string& key = "",
                         const std::string& host = "127.0.0.1", int port = 0);
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;  // "http(s)://127.0.0.1:port" + path ("[::1]" for ::1)
    // Logged requests: path, token ("-" when absent), range ("-"), host.
    struct Seen {
        std::string path, token, range, host;
    };
    std::vector<Seen> seen() const;

private:
    TempDir dir_;
    ServerProcess process_;
    int port_ = 0;
    bool tls_ = false;
    std::string host_;
};

// nginx serving `root` on 127.0.0.1 (byte ranges included, as nginx does for static files), and
// the same files under "/slow/" at 256 KiB/s, so that a transfer can be watched while it runs.
class NginxServer {
public:
    explicit NginxServer(const std::string& root);
    bool ok() const { return port_ > 0; }
    std::string url(const std::string& path) const;
    // One line per request: URI, status, Range header ("-" when absent).
    std::string access_log() const;

private:
    TempDir dir_;
    ServerProcess process_;
    int port_ = 0;
};

// A self-signed certificate for 127.0.0.1 and localhost, made with openssl.
struct TestCertificate {
    TempDir dir;
    std::string cert, key;
    TestCertificate();
};

// Deterministic test content: byte i is i % 251 (what fault_server.py serves).
std::string pattern_bytes(size_t n);
// SHA-256 of a file, and of some bytes, as openssl computes it (lower-case hex).
std::string openssl_sha256(const std::string& path);
std::string sha_of(const std::string& bytes);

// An Ed25519 key pair made with openssl for this test program: the PEM file of the private key
// and the public key as the build takes it (64 hex digits, printed by tools/make_manifest.py).
struct SigningKey {
    TempDir dir;
    std::string pem, public_hex;
    SigningKey();
};
// The key reset_update builds in, made once per test program.
const SigningKey& test_signing_key();
// 128 hex digits: openssl's signature with `key` of the item's signed text.
std::string openssl_signature(const ResourceItem& item, const SigningKey& key = test_signing_key());

// A fresh UpdateState rooted at `root` with `base` as the update base URL and `token` as its token;
// the test signing key stands for the built-in one.
void reset_update(const std::string& root, const std::string& base, const char* token = "tok-1234567890");
// A body sink that keeps the bytes in a string.
struct StringSink {
    HttpSink sink;
    std::string bytes;
    unsigned begun = 0;  // status passed to begin
    StringSink();
};

// A catalogue item of `kind` for platform "any", label "x", status unchecked; a program or runtime
// item comes signed with the test key.
ResourceItem make_item(const std::string& path, const std::string& url, uint64_t size, const std::string& sha,
                       const char* kind = "model");
// Replaces the catalogue with `items`; their statuses count as final.
void set_catalogue(const std::vector<ResourceItem>& items);
