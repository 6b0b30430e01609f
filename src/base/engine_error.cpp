/*
 * Stores a code and a formatted message, cut to the buffer if too long, in an optional record and
 * hands the code back.
 */
#include "base/engine_error.h"

#include <cstdarg>
#include <cstdio>

int engine_error(EngineError* err, int code, const char* fmt, ...) {
    if (err) {
        err->code = code;
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(err->message, sizeof err->message, fmt, ap);
        va_end(ap);
    }
    return code;
}
