#include "update/http_client.h"

#include <strings.h>
#include <cstdio>
#include <cstring>

#include "base/text_utf8.h"
#include "update/http_transport.h"
#include "update/update_state.h"

namespace {
// The first request has depth 0 and the sixth redirect depth 6; depth 7 is refused before anything
// is sent.
constexpr int kMaxDepth = 6;
constexpr const char* kUserAgent = "Tarnquil/0.7";

struct HttpFailureWords {
    int failure;
    UiText words;
};
constexpr HttpFailureWords kFailureWords[] = {
    {kHttpNoNetwork, kUiHttpNoNetwork},   {kHttpNoHost, kUiHttpNoHost},         {kHttpTimeout, kUiHttpTimeout},
    {kHttpBodyBroken, kUiHttpBodyBroken}, {kHttpNoResponse, kUiHttpNoResponse}, {kHttpBadProtocol, kUiHttpBadProtocol},
    {kHttpBadAddress, kUiHttpBadAddress}, {kHttpBadRange, kUiHttpBadRange},
};

thread_local int t_last_failure = kHttpOk;

// The parts of an http(s) URL: scheme, authority (host and port as written), host, port and path.
struct UrlParts {
    bool tls;
    // Kept with its port as written, so join_to_base_origin can rebuild the origin unchanged.
    char authority[256];
    char host[256];
    unsigned port;
    char path[1024];
};

bool parse_url(const char* url, UrlParts* out) {
    const char* rest;
    if (strncmp(url, "https://", 8) == 0) {
        out->tls = true;
        out->port = 443;
        rest = url + 8;
    } else if (strncmp(url, "http://", 7) == 0) {
        out->tls = false;
        out->port = 80;
        rest = url + 7;
    } else {
        return false;
    }
    const char* slash = strchr(rest, '/');
    size_t len = slash ? (size_t)(slash - rest) : strlen(rest);
    if (len < 1 || len > 255) return false;
    memcpy(out->authority, rest, len);
    out->authority[len] = 0;
    text_copy(out->host, sizeof out->host, out->authority);
    // An IPv6 literal keeps its brackets and its colons; only a ":" behind the "]" starts a port.
    char* literal_end = out->host[0] == '[' ? strchr(out->host, ']') : nullptr;
    char* colon = strrchr(literal_end ? literal_end : out->host, ':');
    if (colon && colon[1]) {
        *colon = 0;
        unsigned long port = 0;
        const char* p = colon + 1;
        while (*p >= '0' && *p <= '9' && port <= 65535) port = port * 10 + (unsigned long)(*p++ - '0');
        if (!*p && port >= 1 && port <= 65535) out->port = (unsigned)port;
    }
    text_copy(out->path, sizeof out->path, slash ? slash : "/");
    return true;
}

// Same scheme, host (ignoring case) and port: where the access token may go.
bool same_origin(const UrlParts& a, const UrlParts& b) {
    return a.tls == b.tls && a.port == b.port && strcasecmp(a.host, b.host) == 0;
}

void set_failure(int failure) {
    t_last_failure = failure;
    UpdateState* s = update_state();
    update_set_text(s->last_error, sizeof s->last_error, http_failure_words(failure));
}

// The first byte of a "bytes first-last/total" range; false when the value is not one.
bool range_first_byte(const char* value, uint64_t* first) {
    if (strncasecmp(value, "bytes", 5) != 0) return false;
    const char* p = value + 5;
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    uint64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (n > (UINT64_MAX - 9) / 10) return false;
        n = n * 10 + (uint64_t)(*p - '0');
    }
    *first = n;
    return *p == '-';
}

// Stands between the transport and the caller's sink: the bytes of a 206 answer reach the caller
// only when they begin at the offset asked for, so that whatever the caller appends them to is
// continued, never repeated or skipped. Checked here so that every transport gets it.
struct RangeGuard {
    HttpSink sink;
    HttpSink* inner;
    const HttpResponse* response;
    uint64_t offset;
    bool refused;
};

size_t guard_write(HttpSink* sink, const void* data, size_t n) {
    RangeGuard* g = reinterpret_cast<RangeGuard*>(sink);
    if (g->refused) return 0;
    size_t taken = g->inner->write(g->inner, data, n);
    g->inner->received += taken;
    return taken;
}

void guard_begin(HttpSink* sink, unsigned status) {
    RangeGuard* g = reinterpret_cast<RangeGuard*>(sink);
    uint64_t first = 0;
    g->refused = status == 206 && !(range_first_byte(g->response->content_range, &first) && first == g->offset);
    if (!g->refused && g->inner->begin) g->inner->begin(g->inner, status);
}

// "/x" joined to the scheme and authority of the base URL; used unchanged when the base URL has none.
void join_to_base_origin(const char* value, char* out, size_t cap) {
    UrlParts base;
    if (parse_url(update_state()->base_url, &base))
        snprintf(out, cap, "%s://%s%s", base.tls ? "https" : "http", base.authority, value);
    else
        text_copy(out, cap, value);
}

bool is_absolute(const char* url) { return strncmp(url, "http://", 7) == 0 || strncmp(url, "https://", 8) == 0; }
}  // namespace

UiText http_failure_text(int failure) {
    for (const HttpFailureWords& w : kFailureWords)
        if (w.failure == failure) return w.words;
    return kUiHttpCannotConnect;
}

const char* http_failure_words(int failure) { return ui_text_in(kUiLangZh, http_failure_text(failure)); }

void resolve_item_url(const char* url, char* out, size_t cap) {
    if (is_absolute(url))
        text_copy(out, cap, url);
    else if (url[0] != '/')
        snprintf(out, cap, "%s/%s", update_state()->base_url, url);
    else
        join_to_base_origin(url, out, cap);
}

int http_last_failure() { return t_last_failure; }

bool http_fetch(const char* url, HttpSink* sink, unsigned* status, int depth, uint64_t offset) {
    *status = 0;
    t_last_failure = kHttpOk;
    UrlParts parts;
    if (depth > kMaxDepth || !parse_url(url, &parts)) {
        set_failure(kHttpBadAddress);
        return false;
    }
    UpdateState* s = update_state();
    if (!s->net_started) {
        if (transport_start() != 0) {
            set_failure(kHttpNoNetwork);
            return false;
        }
        s->net_started = 1;
    }
    char full[1400];
    snprintf(full, sizeof full, "%s://%s:%u%s", parts.tls ? "https" : "http", parts.host, parts.port, parts.path);

    char agent[64], token[160], accept[32], range[48];
    const char* headers[4];
    int count = 0;
    snprintf(agent, sizeof agent, "User-Agent: %s", kUserAgent);
    headers[count++] = agent;
    UrlParts base;
    if (s->token[0] && parse_url(s->base_url, &base) && same_origin(parts, base)) {
        snprintf(token, sizeof token, "X-Tarnquil-Token: %s", s->token);
        headers[count++] = token;
    }
    snprintf(accept, sizeof accept, "Accept: */*");
    headers[count++] = accept;
    if (offset) {
        snprintf(range, sizeof range, "Range: bytes=%llu-", (unsigned long long)offset);
        headers[count++] = range;
    }
    HttpRequest request{full, headers, count};
    HttpResponse response{};
    RangeGuard guard{{guard_write, guard_begin, 0}, sink, &response, offset, false};
    int failure = transport_get(&request, &guard.sink, &response);
    *status = response.status;
    if (response.status == 0) {
        set_failure(failure);
        return false;
    }
    switch (response.status) {
    case 200:
    case 206:
        if (guard.refused) failure = kHttpBadRange;  // also when the refused body was empty
        if (failure != kHttpOk) set_failure(failure);
        return failure == kHttpOk;
    case 301:
    case 302:
    case 303:
    case 307:
    case 308: {
        if (!response.location[0]) return false;
        char next[1400];  // base URL or authority plus a whole Location value
        if (is_absolute(response.location))
            text_copy(next, sizeof next, response.location);
        else if (response.location[0] == '/')
            join_to_base_origin(response.location, next, sizeof next);
        else
            snprintf(next, sizeof next, "%s/%s", s->base_url, response.location);
        return http_fetch(next, sink, status, depth + 1, offset);
    }
    default: return false;
    }
}
