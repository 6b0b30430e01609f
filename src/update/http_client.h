// The blocking HTTP(S) GET the updater fetches the manifest and every file with: program headers,
// redirects followed here (at most six), byte ranges, and failures turned into a short phrase in
// `last_error`. Runs on the update task thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/ui_text.h"

// Where a response body goes, as it arrives.
struct HttpSink {
    // Takes n bytes; answers how many it took (fewer ends the transfer as a failed body read).
    size_t (*write)(HttpSink* sink, const void* data, size_t n);
    // Told the status of the answer whose body follows (200 or 206), before its first byte.
    void (*begin)(HttpSink* sink, unsigned status);
    uint64_t received;  // bytes taken so far
};

// The transport's failure categories for a request that produced no usable response.
enum HttpFailure : int {
    kHttpOk = 0,
    kHttpNoNetwork = 1,    // the HTTP layer cannot be started
    kHttpNoHost = 2,       // the host cannot be resolved or reached
    kHttpTimeout = 3,      // connecting or waiting for bytes took too long
    kHttpBodyBroken = 4,   // the connection broke (or was stopped) while the body was read
    kHttpNoResponse = 5,   // the request could not be sent, or the answer was malformed
    kHttpBadProtocol = 6,  // the protocol is not supported
    kHttpOther = 7,        // anything else, a refused certificate included
    // Found by the client itself, above the transport:
    kHttpBadAddress = 8,  // the URL is malformed, or there were too many redirects
    kHttpBadRange = 9,    // a 206 whose bytes do not begin where the request asked
};

// Fetches `url` (callers pass depth 0, offset 0 or the resume offset). *status receives the last
// response's status code, 0 when none came. True only when a 200 or 206 arrived and its whole body
// reached the sink. The access token goes only to the origin (scheme, host, port) of the base URL.
bool http_fetch(const char* url, HttpSink* sink, unsigned* status, int depth, uint64_t offset);
// The failure category of this thread's last http_fetch: kHttpOk after a success and after an
// answer with a status code that is not 200 or 206.
int http_last_failure();
// A manifest `url` made absolute against the base URL.
void resolve_item_url(const char* url, char* out, size_t cap);
// Words written into `last_error` for a failure category (in Chinese, as the log has them), and
// the text they are shown as.
const char* http_failure_words(int failure);
UiText http_failure_text(int failure);

// Interrupts a transfer in progress within 250 ms and refuses new requests; for shutdown.
void http_abort();
// Releases the HTTP layer once no request can run any more (after the update task ended).
void http_stop();

// Transport settings. Timeouts in seconds; `ca_file` (may be null: the system store) names extra
// trusted certificates, for tests that serve HTTPS with a certificate of their own.
struct HttpOptions {
    int connect_timeout_s;
    int stall_timeout_s;  // a transfer that receives nothing for this long fails
    const char* ca_file;
};
void http_configure(const HttpOptions* options);
