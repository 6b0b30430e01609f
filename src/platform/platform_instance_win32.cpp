// One program per folder on Windows: a named mutex and a named event, both named after the
// folder's full path (case folded), so they need nothing written to the folder.
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/platform_win32.h"

struct PlatInstance {
    HANDLE mutex;
    HANDLE call;  // auto-reset event the second start sets; null without one
};

namespace {
// "Local\Tarnquil-<kind>-<FNV-1a of the folder's full path, lower case>".
bool object_name(const char* dir, const wchar_t* kind, wchar_t* out, size_t cap) {
    wchar_t wide[kPlatWidePath], full[kPlatWidePath];
    if (!dir || !plat_widen(dir, wide, kPlatWidePath)) return false;
    DWORD n = GetFullPathNameW(wide, kPlatWidePath, full, nullptr);
    if (n == 0 || n >= kPlatWidePath) return false;
    CharLowerBuffW(full, n);
    while (n > 0 && (full[n - 1] == L'\\' || full[n - 1] == L'/')) --n;
    unsigned long long h = 1469598103934665603ull;
    for (DWORD i = 0; i < n; ++i) {
        wchar_t c = full[i] == L'/' ? L'\\' : full[i];
        h = (h ^ (unsigned)c) * 1099511628211ull;
    }
    int m = _snwprintf(out, cap, L"Local\\Tarnquil-%ls-%016llx", kind, h);
    return m > 0 && (size_t)m < cap;
}
}  // namespace

PlatInstance* plat_instance_acquire(const char* dir, bool* held_elsewhere) {
    if (held_elsewhere) *held_elsewhere = false;
    wchar_t name[96], call_name[96];
    if (!object_name(dir, L"lock", name, 96) || !object_name(dir, L"call", call_name, 96)) return nullptr;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (!mutex) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        if (held_elsewhere) *held_elsewhere = true;
        CloseHandle(mutex);
        return nullptr;
    }
    PlatInstance* inst = static_cast<PlatInstance*>(calloc(1, sizeof(PlatInstance)));
    if (!inst) {
        CloseHandle(mutex);
        return nullptr;
    }
    inst->mutex = mutex;
    inst->call = CreateEventW(nullptr, FALSE, FALSE, call_name);
    return inst;
}

int plat_instance_call(const char* dir) {
    wchar_t name[96];
    if (!object_name(dir, L"call", name, 96)) return kPlatFailed;
    HANDLE call = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    if (!call) return kPlatFailed;
    bool set = SetEvent(call) != 0;
    CloseHandle(call);
    return set ? kPlatOk : kPlatFailed;
}

bool plat_instance_called(PlatInstance* inst) {
    return inst && inst->call && WaitForSingleObject(inst->call, 0) == WAIT_OBJECT_0;
}

void plat_instance_release(PlatInstance** inst) {
    if (!inst || !*inst) return;
    if ((*inst)->call) CloseHandle((*inst)->call);
    CloseHandle((*inst)->mutex);
    free(*inst);
    *inst = nullptr;
}
