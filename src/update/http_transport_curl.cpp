// The HTTP transport on libcurl: one easy handle per request, driven through a multi handle so
// that a stop is seen within 250 ms even while the server sends nothing.
#include <curl/curl.h>
#include <strings.h>

#include <atomic>
#include <cstring>

#include "base/text_utf8.h"
#include "platform/platform.h"
#include "update/http_transport.h"
#include "update/update_state.h"

namespace {
// Longest single wait in run, and so roughly how late a stop or a stall is noticed while the
// socket is quiet.
constexpr int kPollMs = 50;

// Set by http_abort, polled by run and on_progress, and cleared only in http_stop.
std::atomic<int> g_abort{0};
std::atomic<int> g_connect_timeout_s{15};
std::atomic<int> g_stall_timeout_s{30};
// Unlike the atomics above, this is a plain buffer read without a lock, so http_configure has to
// run while no request does.
char g_ca_file[1024];

// Shared by the callbacks of one request. It lives on transport_get's stack, which outlasts run
// and so every callback.
struct Transfer {
    HttpSink* sink;
    HttpResponse* response;
    bool body_begun;
    uint64_t last_bytes_ms;  // when the server last sent something
};

bool body_wanted(unsigned status) { return status == 200 || status == 206; }

// When the header line is `name` (a case-insensitive match, colon included), its value without
// the surrounding blanks and line end goes to `out`, cut at its capacity.
void header_value(const char* data, size_t len, const char* name, char* out, size_t cap) {
    size_t name_len = strlen(name);
    if (len <= name_len || strncasecmp(data, name, name_len) != 0) return;
    const char* v = data + name_len;
    const char* end = data + len;
    while (v < end && (*v == ' ' || *v == '\t')) ++v;
    while (end > v && (end[-1] == '\r' || end[-1] == '\n' || end[-1] == ' ')) --end;
    size_t vlen = (size_t)(end - v) < cap - 1 ? (size_t)(end - v) : cap - 1;
    memcpy(out, v, vlen);
    out[vlen] = 0;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    t->last_bytes_ms = plat_tick_ms();
    if (len >= 5 && strncmp(data, "HTTP/", 5) == 0) {
        // A new status line: an interim answer's headers are forgotten.
        const char* sp = (const char*)memchr(data, ' ', len);
        unsigned status = 0;
        for (const char* p = sp ? sp + 1 : data + len; p < data + len && *p >= '0' && *p <= '9'; ++p)
            status = status * 10 + (unsigned)(*p - '0');
        t->response->status = status;
        t->response->location[0] = 0;
        t->response->content_range[0] = 0;
    } else {
        header_value(data, len, "Location:", t->response->location, sizeof t->response->location);
        header_value(data, len, "Content-Range:", t->response->content_range, sizeof t->response->content_range);
    }
    return len;
}

// Called for each chunk and once more after an empty body; the flag ensures the sink hears the
// status just once. A sink may leave begin null.
void begin_body(Transfer* t) {
    if (t->body_begun) return;
    t->body_begun = true;
    if (t->sink->begin) t->sink->begin(t->sink, t->response->status);
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    size_t len = size * n;
    t->last_bytes_ms = plat_tick_ms();
    // Claiming the full length lets the transfer finish normally, so the status reaches
    // http_fetch.
    if (!body_wanted(t->response->status)) return len;  // a redirect's or an error's body is dropped
    begin_body(t);
    size_t taken = t->sink->write(t->sink, data, len);
    t->sink->received += taken;
    // A short count makes libcurl stop with CURLE_WRITE_ERROR, which failure_of reports as a
    // broken body.
    return taken;
}

// A nonzero answer makes libcurl abort the transfer. It is called only because transport_get sets
// NOPROGRESS to 0.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return g_abort.load() ? 1 : 0; }

// The same libcurl code can mean two things: a timeout before any status line is kHttpTimeout, one
// after it is kHttpBodyBroken.
int failure_of(CURLcode code, bool got_response) {
    switch (code) {
    case CURLE_OK: return kHttpOk;
    case CURLE_UNSUPPORTED_PROTOCOL: return kHttpBadProtocol;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return kHttpNoHost;
    case CURLE_OPERATION_TIMEDOUT: return got_response ? kHttpBodyBroken : kHttpTimeout;
    case CURLE_SEND_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING: return kHttpNoResponse;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_WRITE_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: return got_response ? kHttpBodyBroken : kHttpNoResponse;
    default: return got_response ? kHttpBodyBroken : kHttpOther;
    }
}

// Runs one transfer to its end, until a stop is asked for, or until the server has sent nothing
// for the stall limit (measured here: libcurl's own speed check averages over several seconds).
CURLcode run(CURL* easy, Transfer* t) {
    CURLM* multi = curl_multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    curl_multi_add_handle(multi, easy);
    // Stands when the loop is left because of g_abort; the other exits set their own result.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    for (int running = 1; running;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_RECV_ERROR;
            break;
        }
        int queued;
        // Looked at before the stop and stall tests, so a transfer that has just finished keeps
        // its own result.
        if (CURLMsg* msg = curl_multi_info_read(multi, &queued); msg && msg->msg == CURLMSG_DONE) {
            result = msg->data.result;
            break;
        }
        if (g_abort.load()) break;
        // With the default of 30 this trips after 30000 ms of silence. Connecting counts too,
        // since the clock starts in transport_get.
        if (plat_tick_ms() - t->last_bytes_ms > (uint64_t)g_stall_timeout_s.load() * 1000) {
            result = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        // Returns early when the socket has work, so the wait does not slow a running download.
        if (running) curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
    }
    // The easy handle has to leave the multi handle before either is cleaned up; transport_get
    // still owns it.
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return result;
}
}  // namespace

int transport_start() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK ? 0 : 1; }

int transport_get(const HttpRequest* request, HttpSink* sink, HttpResponse* response) {
    // After http_abort each new request is refused here until http_stop has run.
    if (g_abort.load()) return kHttpNoNetwork;
    CURL* easy = curl_easy_init();
    if (!easy) return kHttpNoNetwork;
    curl_slist* headers = nullptr;
    // libcurl copies each string into the list but not the list into the handle, so the list is
    // freed only after the handle.
    for (int i = 0; i < request->header_count; ++i) headers = curl_slist_append(headers, request->headers[i]);
    Transfer t{sink, response, false, plat_tick_ms()};
    curl_easy_setopt(easy, CURLOPT_URL, request->url);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // http_fetch follows redirects itself, because it must decide on the token again for each hop.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");  // a direct connection, never a proxy
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (g_ca_file[0]) curl_easy_setopt(easy, CURLOPT_CAINFO, g_ca_file);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, (long)g_connect_timeout_s.load());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress);
    CURLcode code = run(easy, &t);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    // on_body never runs for a zero-length file, yet the sink still has to learn whether 200 or
    // 206 came.
    if (code == CURLE_OK && body_wanted(response->status)) begin_body(&t);  // an empty body
    return failure_of(code, response->status != 0);
}

void http_abort() { g_abort = 1; }

void http_stop() {
    UpdateState* s = update_state();
    // exchange returns the old value, so the cleanup runs only after a successful start and not
    // twice.
    if (s->net_started.exchange(0)) curl_global_cleanup();
    g_abort = 0;  // a later start-up may fetch again
}

// The connect timeout and certificate file apply from the next request on; the stall limit is
// reread on every turn of run, so it also affects a running one.
void http_configure(const HttpOptions* options) {
    g_connect_timeout_s = options->connect_timeout_s;
    g_stall_timeout_s = options->stall_timeout_s;
    text_copy(g_ca_file, sizeof g_ca_file, options->ca_file ? options->ca_file : "");
}
