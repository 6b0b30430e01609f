// Result codes and the error record filled by audio backends and by recognition and translation
// engines.
#pragma once
#include <cstdint>

// What an operation that returns int says: 0 on success, else one of these, named once here.
enum ResultCode : int {
    kOk = 0,
    kErrArgs = 1,         // bad arguments: a null handle or buffer, a count of 0, a missing name
    kErrUnavailable = 2,  // what it needs is not to be had: no server, no memory, a file it cannot
                          // write, a runtime call that refused; nothing was done
    kErrUnsupported = 3,  // not supported here, or the instance is not open (a source that ended)
    kErrBadFile = 4,      // a bad file, or a model that is missing
    kErrNothingNew = 5,   // nothing new to hand out yet
    kErrEngineFault = 6,  // an open engine failed in the middle of its work (a translation that threw)
};

// The code's name as written above ("kErrUnavailable"), for log lines and test messages; "?" for
// a number that is none of them.
const char* result_name(int code);

struct EngineError {
    int32_t code;
    char message[256];
};

// Sets code and a formatted message; returns the code so callers can `return engine_error(...)`.
int engine_error(EngineError* err, int code, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
