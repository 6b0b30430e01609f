/*
 * Turns the source text into either an application name (after "name:") or a process id, where pid
 * 0 stands for both a refused number and a target given by name.
 */
#include "audio/audio_app_target.h"

#include <cstring>

#include "base/text_utf8.h"

namespace {
constexpr char kNamePrefix[] = "name:";
}  // namespace

uint32_t audio_parse_pid(const char* text) {
    if (!text || !*text) return 0;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (uint64_t)(*p - '0');
        // Checked after every digit, so v is below 2^32 before each multiplication and 64 bits
        // cannot wrap: 4294967296 is refused at its last digit.
        if (v > UINT32_MAX) return 0;
    }
    return (uint32_t)v;
}

int audio_app_target(const char* text, AudioAppTarget* out, EngineError* err) {
    *out = {};
    if (!text) return engine_error(err, kErrArgs, "按应用取声缺少 pid");
    if (strncmp(text, kNamePrefix, sizeof kNamePrefix - 1) == 0) {
        const char* name = text + sizeof kNamePrefix - 1;
        if (!*name) return engine_error(err, kErrArgs, "应用名为空");
        text_copy_whole(out->name, sizeof out->name, name);
        return kOk;
    }
    out->pid = audio_parse_pid(text);
    if (out->pid == 0) return engine_error(err, kErrArgs, "pid 无效");
    return kOk;
}
