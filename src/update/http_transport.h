// The transport beneath http_fetch: one GET, no redirects followed, TLS verified.
#pragma once
#include <cstdint>

#include "update/http_client.h"

struct HttpRequest {
    const char* url;             // absolute, scheme http or https
    const char* const* headers;  // "Name: value" lines
    int header_count;
};

struct HttpResponse {
    unsigned status;          // 0 when no response came
    char location[1024];      // the Location header of a redirect, empty when absent
    char content_range[128];  // the Content-Range header's value, empty when absent
};

// Starts the layer once per process. 0 on success.
int transport_start();
// Sends the GET; the body of a 200 or 206 answer streams into the sink, whose begin is told the
// status once every header of that answer is in `response`. A sink that takes fewer bytes than it
// is given ends the transfer. Answers kHttpOk when a response came and (for 200/206) its whole body
// was taken, else an HttpFailure.
int transport_get(const HttpRequest* request, HttpSink* sink, HttpResponse* response);
// http_abort, http_stop and http_configure are the transport's too.
