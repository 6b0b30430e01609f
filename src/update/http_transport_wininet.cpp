// The HTTP transport on WinINet, asynchronous underneath so that a stop is seen within 250 ms even
// while the server sends nothing: each operation that would block completes in the status
// callback, which this thread waits for in short slices. Redirects are never followed here.
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <cstring>

#include "platform/platform.h"
#include "platform/platform_win32.h"
#include "update/http_transport.h"
#include "update/update_state.h"

namespace {
constexpr DWORD kPollMs = 50;
constexpr DWORD kReadBytes = 16384;

std::atomic<int> g_abort{0};
std::atomic<int> g_connect_timeout_s{15};
std::atomic<int> g_stall_timeout_s{30};
HINTERNET g_internet;  // owned by the update task thread, like every request

// One operation in flight at a time. Handles carry the serial of their request as context, so a
// late completion of a request already closed cannot wake a later one.
std::atomic<DWORD_PTR> g_serial{0};
std::atomic<DWORD> g_op_error{0};
HANDLE g_op_done;

void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD) {
    if (status != INTERNET_STATUS_REQUEST_COMPLETE || context != g_serial.load()) return;
    const INTERNET_ASYNC_RESULT* result = static_cast<const INTERNET_ASYNC_RESULT*>(info);
    g_op_error = result->dwResult ? 0 : result->dwError;
    SetEvent(g_op_done);
}

enum WaitEnd { kDone, kStopped, kStalled };

// Waits for the operation just begun (it answered ERROR_IO_PENDING) to complete.
WaitEnd wait_op(uint64_t since_ms, int limit_s) {
    for (;;) {
        if (WaitForSingleObject(g_op_done, kPollMs) == WAIT_OBJECT_0) return kDone;
        if (g_abort.load()) return kStopped;
        if (plat_tick_ms() - since_ms > (uint64_t)limit_s * 1000) return kStalled;
    }
}

// Starts an operation through `begin` (a WinINet call answering TRUE, or FALSE with the error in
// GetLastError) and, when it is pending, waits for it. 0 on success, else the WinINet error, or
// ERROR_INTERNET_OPERATION_CANCELLED / ERROR_INTERNET_TIMEOUT for a stop or a stall.
template <typename Begin>
DWORD run_op(Begin begin, uint64_t since_ms, int limit_s) {
    ResetEvent(g_op_done);
    g_op_error = 0;
    if (begin()) return 0;
    DWORD error = GetLastError();
    if (error != ERROR_IO_PENDING) return error;
    switch (wait_op(since_ms, limit_s)) {
    case kDone: return g_op_error.load();
    case kStopped: return ERROR_INTERNET_OPERATION_CANCELLED;
    case kStalled: return ERROR_INTERNET_TIMEOUT;
    }
    return ERROR_INTERNET_INTERNAL_ERROR;
}

bool body_wanted(unsigned status) { return status == 200 || status == 206; }

// A response header's value (by its HTTP_QUERY_ index) in UTF-8, cut at `cap`; empty when absent.
void query_header(HINTERNET request, DWORD which, char* out, size_t cap) {
    wchar_t wide[1024];
    DWORD size = sizeof wide;
    out[0] = 0;
    if (!HttpQueryInfoW(request, which, wide, &size, nullptr)) return;
    if (!plat_narrow(wide, out, cap)) out[0] = 0;
}

// Content-Length as a number; false when the answer has none (or one that is not a number).
bool content_length(HINTERNET request, uint64_t* out) {
    char text[32];
    query_header(request, HTTP_QUERY_CONTENT_LENGTH, text, sizeof text);
    if (!text[0]) return false;
    uint64_t n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || n > UINT64_MAX / 10 - 9) return false;
        n = n * 10 + (uint64_t)(*p - '0');
    }
    *out = n;
    return true;
}

// The failure category of a WinINet error; `got_response` once the status line has been read.
int failure_of(DWORD error, bool got_response) {
    if (got_response) return kHttpBodyBroken;
    switch (error) {
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
    case ERROR_INTERNET_INVALID_URL: return kHttpBadProtocol;
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
    case ERROR_INTERNET_CANNOT_CONNECT: return kHttpNoHost;
    case ERROR_INTERNET_TIMEOUT: return kHttpTimeout;
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_INTERNET_OPERATION_CANCELLED:
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case ERROR_HTTP_HEADER_NOT_FOUND: return kHttpNoResponse;
    default: return kHttpOther;  // the refused certificates among them
    }
}

struct Handles {
    HINTERNET connection, request;
    ~Handles() {
        if (request) InternetCloseHandle(request);
        if (connection) InternetCloseHandle(connection);
    }
};

// Streams the body of a 200/206 answer into the sink. 0 on success, else a WinINet error or
// ERROR_INTERNET_CONNECTION_ABORTED for a body shorter than its Content-Length (WinINet reports
// the early end as an ordinary end) or a sink that took fewer bytes.
DWORD read_body(HINTERNET request, HttpSink* sink) {
    uint64_t expected = 0;
    bool has_length = content_length(request, &expected);
    uint64_t got = 0;
    // Static: an operation still pending when a stop closed the request may complete after the return.
    static char buffer[kReadBytes];
    static DWORD available, read;
    for (uint64_t last_ms = plat_tick_ms();;) {
        // A read waits until its buffer is full; asking first what has arrived hands on every byte
        // as soon as it is here, the last ones before a stall included.
        available = 0;
        bool pending = false;
        DWORD error = run_op(
            [&] {
                BOOL ok = InternetQueryDataAvailable(request, &available, 0, 0);
                pending = !ok && GetLastError() == ERROR_IO_PENDING;
                return ok;
            },
            last_ms, g_stall_timeout_s);
        if (error) return error;
        if (pending) continue;  // the bytes (or the end) are here now: asked again, it answers at once
        if (available == 0) break;
        read = 0;
        DWORD want = available < sizeof buffer ? available : (DWORD)sizeof buffer;
        error = run_op([&] { return InternetReadFile(request, buffer, want, &read); }, last_ms, g_stall_timeout_s);
        if (error) return error;
        if (read == 0) break;
        last_ms = plat_tick_ms();
        size_t taken = sink->write(sink, buffer, read);
        sink->received += taken;
        got += taken;
        if (taken < read) return ERROR_INTERNET_CONNECTION_ABORTED;
    }
    return has_length && got != expected ? ERROR_INTERNET_CONNECTION_ABORTED : 0;
}
}  // namespace

int transport_start() {
    g_op_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The User-Agent the client sends replaces this one; a direct connection, never a proxy.
    g_internet = InternetOpenW(L"Tarnquil", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (!g_op_done || !g_internet) return 1;
    InternetSetStatusCallbackW(g_internet, on_status);
    return 0;
}

int transport_get(const HttpRequest* request, HttpSink* sink, HttpResponse* response) {
    if (g_abort.load() || !g_internet) return kHttpNoNetwork;
    wchar_t url[1200], host[256], path[1200];
    if (!plat_widen(request->url, url, sizeof url / sizeof url[0])) return kHttpBadProtocol;
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host / sizeof host[0];
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path / sizeof path[0];
    parts.dwExtraInfoLength = 1;  // the query stays part of the path
    if (!InternetCrackUrlW(url, 0, 0, &parts)) return kHttpBadProtocol;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return kHttpBadProtocol;
    if (parts.dwExtraInfoLength && parts.lpszExtraInfo) {
        size_t used = wcslen(path);
        if (used + parts.dwExtraInfoLength >= sizeof path / sizeof path[0]) return kHttpBadProtocol;
        wmemcpy(path + used, parts.lpszExtraInfo, parts.dwExtraInfoLength);
        path[used + parts.dwExtraInfoLength] = 0;
    }
    if (!path[0]) wcscpy(path, L"/");

    DWORD_PTR serial = g_serial.load() + 1;
    g_serial = serial;
    DWORD connect_ms = (DWORD)g_connect_timeout_s.load() * 1000;
    InternetSetOptionW(g_internet, INTERNET_OPTION_CONNECT_TIMEOUT, &connect_ms, sizeof connect_ms);
    Handles h{};
    h.connection = InternetConnectW(g_internet, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, serial);
    if (!h.connection) return kHttpNoHost;
    DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                  INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
    h.request = HttpOpenRequestW(h.connection, L"GET", path, L"HTTP/1.1", nullptr, nullptr, flags, serial);
    if (!h.request) return kHttpNoResponse;
    for (int i = 0; i < request->header_count; ++i) {
        wchar_t line[1200];
        if (!plat_widen(request->headers[i], line, sizeof line / sizeof line[0]) ||
            !HttpAddRequestHeadersW(h.request, line, (DWORD)-1, HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE))
            return kHttpNoResponse;
    }

    // Connecting is bounded by its own timeout; waiting for the answer's headers by the stall limit.
    int send_limit_s = g_connect_timeout_s.load() + g_stall_timeout_s.load();
    DWORD error =
        run_op([&] { return HttpSendRequestW(h.request, nullptr, 0, nullptr, 0); }, plat_tick_ms(), send_limit_s);
    if (error) return failure_of(error, false);
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(h.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return kHttpNoResponse;
    response->status = status;
    query_header(h.request, HTTP_QUERY_LOCATION, response->location, sizeof response->location);
    query_header(h.request, HTTP_QUERY_CONTENT_RANGE, response->content_range, sizeof response->content_range);
    if (!body_wanted(status)) return kHttpOk;  // a redirect's or an error's body is left unread
    if (sink->begin) sink->begin(sink, status);
    error = read_body(h.request, sink);
    return error ? failure_of(error, true) : kHttpOk;
}

void http_abort() { g_abort = 1; }

void http_stop() {
    UpdateState* s = update_state();
    if (s->net_started.exchange(0)) {
        InternetSetStatusCallbackW(g_internet, nullptr);
        InternetCloseHandle(g_internet);
        CloseHandle(g_op_done);
        g_internet = nullptr;
        g_op_done = nullptr;
    }
    g_abort = 0;  // a later start-up may fetch again
}

// The trusted certificates are the system store's: an extra CA file has no meaning here (the tests
// add their certificate to the user's store instead).
void http_configure(const HttpOptions* options) {
    g_connect_timeout_s = options->connect_timeout_s;
    g_stall_timeout_s = options->stall_timeout_s;
}
