/*
 * Starts a Python fault server or nginx as a child process, makes certificates, keys, digests and
 * signatures by running openssl, and prepares the updater's global state for a test. Each server
 * keeps its working files in its own temporary folder, and its port stays 0 until the server has
 * shown that it is up, so check ok() before using url(). Digests and signatures come from the
 * openssl command, so the updater's own results are compared with an independent implementation. A
 * test calls reset_update first and then set_catalogue, since both write the one shared
 * UpdateState.
 */
#include "update/update_servers.h"

#include <cstdio>

#include "update/catalog.h"
#include "update/update_sign.h"
#include "update/update_state.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace {
// Checks at once, then every 25 ms for up to 200 tries: about 5 s plus the time spent in ready().
template <typename Ready>
bool wait_for(Ready ready) {
    for (int i = 0; i < 200; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}
}  // namespace

// An IPv6 host needs brackets in a URL, so "::1" is kept as "[::1]"; the server's own --host
// argument gets the bare form. A non-empty cert alone selects HTTPS.
FaultServer::FaultServer(const std::string& cert, const std::string& key, const std::string& host, int port)
    : tls_(!cert.empty()), host_(host.find(':') != std::string::npos ? "[" + host + "]" : host) {
    std::vector<std::string> argv = {"python3",     std::string(TQ_SOURCE_DIR) + "/tests/update/fault_server.py",
                                     "--port-file", server_path(dir_.file("port")),
                                     "--log",       server_path(dir_.file("log")),
                                     "--host",      host,
                                     "--port",      std::to_string(port)};
    if (tls_) argv.insert(argv.end(), {"--cert", server_path(cert), "--key", server_path(key)});
    if (!process_.start(argv)) return;
    // With port 0 the number is known only once the server writes it to this file. If none appears
    // in time, port_ stays 0 and ok() is false.
    if (wait_for([&] { return !read_file(dir_.file("port")).empty(); }))
        port_ = std::stoi(read_file(dir_.file("port")));
}

std::string FaultServer::url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_) + path;
}

// Reads the log afresh on each call, one tab-separated request per line. A field missing at the
// end of a line stays an empty string.
std::vector<FaultServer::Seen> FaultServer::seen() const {
    std::vector<Seen> out;
    std::istringstream in(read_file(dir_.file("log")));
    std::string line;
    while (std::getline(in, line)) {
        Seen s;
        std::istringstream fields(line);
        std::getline(fields, s.path, '\t');
        std::getline(fields, s.token, '\t');
        std::getline(fields, s.range, '\t');
        std::getline(fields, s.host, '\t');
        out.push_back(s);
    }
    return out;
}

NginxServer::NginxServer(const std::string& served) {
    int port = free_port();
    // These are the paths as the server sees them and go into the configuration; conf stays a
    // local path because this program writes that file itself.
    std::string root = server_path(served), dir = server_path(dir_.path());
    std::string conf = dir_.file("nginx.conf");
    // "daemon off" keeps nginx in the process that was started, so the pid held by process_ is the
    // one to signal. The pid file, logs and temp paths point into dir_, away from the system's
    // default locations.
    write_file(conf,
               "user root;\n"
               "worker_processes 1;\n"
               "daemon off;\n"
               "pid " +
                   dir + "/nginx.pid" +
                   ";\n"
                   "error_log " +
                   dir + "/error.log" +
                   ";\n"
                   "events { worker_connections 64; }\n"
                   "http {\n"
                   "  log_format ranges '$request_uri $status $http_range';\n"
                   "  access_log " +
                   dir + "/access.log" +
                   " ranges;\n"
                   "  client_body_temp_path " +
                   dir +
                   ";\n"
                   "  proxy_temp_path " +
                   dir +
                   ";\n"
                   "  fastcgi_temp_path " +
                   dir +
                   ";\n"
                   "  uwsgi_temp_path " +
                   dir +
                   ";\n"
                   "  scgi_temp_path " +
                   dir +
                   ";\n"
                   "  types { application/json json; }\n"
                   "  default_type application/octet-stream;\n"
                   "  server {\n"
                   "    listen 127.0.0.1:" +
                   std::to_string(port) +
                   ";\n"
                   "    root " +
                   root +
                   ";\n"
                   "    location /slow/ { alias " +
                   root +
                   "/; limit_rate 256k; }\n"
                   "  }\n"
                   "}\n");
    // -e names the error log for messages nginx writes before it has read the configuration.
    if (!process_.start({"/usr/sbin/nginx", "-e", dir + "/error.log", "-p", dir, "-c", server_path(conf)})) return;
    if (wait_for([&] { return port_open(port); })) port_ = port;
}

std::string NginxServer::access_log() const { return read_file(dir_.file("access.log")); }

std::string NginxServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

TestCertificate::TestCertificate() : cert(dir.file("cert.pem")), key(dir.file("key.pem")) {
    // -nodes leaves the key unencrypted, so no passphrase is asked for. The subjectAltName entries
    // matter because clients match the address or host name against them.
    server_command(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
        server_path(key) + "' -out '" + server_path(cert) + "' 2>/dev/null");
}

std::string pattern_bytes(size_t n) {
    std::string s(n, 0);
    // The period 251 does not divide block sizes such as 256: byte 0 is 0 but byte 256 is 5, so
    // data written at a wrong block offset shows up in a comparison.
    for (size_t i = 0; i < n; ++i) s[i] = (char)(i % 251);
    return s;
}

std::string openssl_sha256(const std::string& path) {
    std::string out;
    server_command("openssl dgst -sha256 -r '" + server_path(path) + "'", &out);
    // -r prints the digest first and the file name after it, so the first 64 characters are the
    // hex digest. Without output the result is empty.
    return out.substr(0, 64);
}

std::string sha_of(const std::string& bytes) {
    TempDir dir;
    write_file(dir.file("f"), bytes);
    return openssl_sha256(dir.file("f"));
}

SigningKey::SigningKey() : pem(dir.file("key.pem")) {
    server_command("openssl genpkey -algorithm ed25519 -out '" + server_path(pem) + "'");
    server_command("/usr/bin/python3 '" TQ_SOURCE_DIR "/tools/make_manifest.py' --pubkey '" + server_path(pem) + "'",
                   &public_hex);
    // Keeps the first line only; with no newline, find gives npos and the text stays whole.
    public_hex = public_hex.substr(0, public_hex.find('\n'));
}

const SigningKey& test_signing_key() {
    // Built on the first call and kept until the program ends, so signatures and the key set by
    // reset_update match across tests.
    static const SigningKey key;
    return key;
}

std::string openssl_signature(const ResourceItem& item, const SigningKey& key) {
    char text[1024];
    size_t n = update_sign_message(&item, text, sizeof text);
    TempDir dir;
    write_file(dir.file("item"), std::string(text, n));
    std::string hex;
    // -rawin passes the message itself, as Ed25519 signs messages and not ready-made digests. od
    // needs -v, or repeated rows would collapse into "*"; tr then joins the rows, so 64 signature
    // bytes give 128 digits.
    server_command("openssl pkeyutl -sign -rawin -inkey '" + server_path(key.pem) + "' -in '" +
                       server_path(dir.file("item")) + "' | od -An -v -tx1 | tr -d ' \n'",
                   &hex);
    return hex;
}

void reset_update(const std::string& root, const std::string& base, const char* token) {
    // Must come first: update_init fills in the key, URL and token of the build, which the lines
    // below replace.
    update_init(nullptr);
    UpdateState* s = update_state();
    s->sign_key_set = update_sign_key_from_hex(test_signing_key().public_hex.c_str(), s->sign_key);
    snprintf(s->program_dir, sizeof s->program_dir, "%s", root.c_str());
    snprintf(s->base_url, sizeof s->base_url, "%s", base.c_str());
    snprintf(s->token, sizeof s->token, "%s", token);
    HttpOptions options{5, 30, nullptr};
    http_configure(&options);
}

// The callbacks receive only the HttpSink pointer and cast it back to the StringSink, so sink must
// stay the first member and must not be used as a copy on its own. A new begin records the status
// but keeps the bytes already collected.
StringSink::StringSink()
    : sink{[](HttpSink* sink, const void* data, size_t n) {
               reinterpret_cast<StringSink*>(sink)->bytes.append((const char*)data, n);
               return n;
           },
           [](HttpSink* sink, unsigned status) { reinterpret_cast<StringSink*>(sink)->begun = status; }, 0} {}

ResourceItem make_item(const std::string& path, const std::string& url, uint64_t size, const std::string& sha,
                       const char* kind) {
    ResourceItem item{};
    snprintf(item.path, sizeof item.path, "%s", path.c_str());
    snprintf(item.url, sizeof item.url, "%s", url.c_str());
    snprintf(item.label, sizeof item.label, "x");
    snprintf(item.kind, sizeof item.kind, "%s", kind);
    snprintf(item.platform, sizeof item.platform, "any");
    snprintf(item.sha256, sizeof item.sha256, "%s", sha.c_str());
    item.size = size;
    item.applicable = 1;
    item.status = kItemUnchecked;
    // Signed last, because the signed text covers kind, platform, path, size, sha256 and version.
    // A test that changes one of these afterwards holds a signature for the old text; version is
    // still empty here.
    if (is_program_item(&item)) snprintf(item.signature, sizeof item.signature, "%s", openssl_signature(item).c_str());
    return item;
}

void set_catalogue(const std::vector<ResourceItem>& items) {
    UpdateState* s = update_state();
    for (size_t i = 0; i < items.size(); ++i) s->items[i] = items[i];
    // Entries past the new count are left as they were; item_count marks where the catalogue ends.
    s->item_count = (int)items.size();
    s->statuses_final = 1;
}
