/*
 * Lets a failing call report a code and a printf-style message in one statement, and turns codes
 * into names for logs.
 */
#include "base/engine_error.h"

#include <cstdarg>
#include <cstdio>

int engine_error(EngineError* err, int code, const char* fmt, ...) {
    // Without a record the code is still returned. vsnprintf cuts a message that does not fit and
    // always ends it with a NUL.
    if (err) {
        err->code = code;
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(err->message, sizeof err->message, fmt, ap);
        va_end(ap);
    }
    return code;
}

const char* result_name(int code) {
    static constexpr struct {
        int code;
        const char* name;
    } kNames[] = {
        {kOk, "kOk"},
        {kErrArgs, "kErrArgs"},
        {kErrUnavailable, "kErrUnavailable"},
        {kErrUnsupported, "kErrUnsupported"},
        {kErrBadFile, "kErrBadFile"},
        {kErrNothingNew, "kErrNothingNew"},
        {kErrEngineFault, "kErrEngineFault"},
    };
    for (const auto& n : kNames)
        if (n.code == code) return n.name;
    return "?";
}
