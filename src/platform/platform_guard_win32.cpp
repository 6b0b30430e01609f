// Stopping an exception thrown inside an MSVC-built library. Such an exception travels as an SEH
// exception with MSVC's code, which a g++ catch does not take: a handler of the system's own
// kind (what MSVC's __except produces) on plat_guarded_call's frame takes it, and the unwinding
// runs the library's destructors on the way. This file holds only that frame, because a function
// can carry a single SEH handler and g++ gives one to every function with a try.
#include <windows.h>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace {
constexpr DWORD kMsvcException = 0xE06D7363;  // "msc" | 0xE0000000
thread_local int t_stopped;
}  // namespace

// The filter of the handler below: takes MSVC's C++ exceptions and nothing else (a crash stays a crash).
extern "C" LONG tq_guard_filter(EXCEPTION_POINTERS* e) {
    if (e->ExceptionRecord->ExceptionCode != kMsvcException) return EXCEPTION_CONTINUE_SEARCH;
    t_stopped = 1;
    return EXCEPTION_EXECUTE_HANDLER;
}

// The scope-table entry covers [tq_guard_begin, tq_guard_end): an exception taken by the filter
// resumes at tq_guard_end.
__attribute__((noinline)) int plat_guarded_call(void (*fn)(void*), void* arg) {
    t_stopped = 0;
    int rc = kPlatOk;
    __asm__ __volatile__(
        "tq_guard_begin:\n"
        "\t.seh_handler __C_specific_handler, @except\n"
        "\t.seh_handlerdata\n"
        "\t.long 1\n"
        "\t.rva tq_guard_begin, tq_guard_end, tq_guard_filter, tq_guard_end\n"
        "\t.text\n" ::
            : "memory");
    rc = plat_guarded_call_here(fn, arg);
    __asm__ __volatile__(
        "\tnop\n"
        "tq_guard_end:\n"
        "\tnop\n" ::
            : "memory");
    return t_stopped ? kPlatFailed : rc;
}
