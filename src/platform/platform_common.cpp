// The part of the seam that is the same on every system, above the calls platform_internal.h
// names: threads with a timed join, process trees, freeing a file read whole.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_internal.h"

bool plat_in_process_tree(int pid, int ancestor) {
    // Bounded: a tree deeper than this is not one a player starts (and process ids are reused,
    // so a chain of parents can loop).
    constexpr int kMaxDepth = 64;
    for (int depth = 0; depth < kMaxDepth && pid > 1; ++depth) {
        if (pid == ancestor) return true;
        pid = plat_parent_pid(pid);
    }
    return false;
}

struct PlatThread {
    std::thread thread;
    PlatThreadFn fn;
    void* arg;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

PlatThread* plat_thread_start(PlatThreadFn fn, void* arg, const char* name) {
    PlatThread* t = new (std::nothrow) PlatThread;
    if (!t) return nullptr;
    t->fn = fn;
    t->arg = arg;
    // Linux refuses names past its limit instead of cutting them.
    char cut[kPlatThreadNameMax + 1] = {};
    if (name) strncpy(cut, name, kPlatThreadNameMax);
    try {
        t->thread = std::thread([t, cut] {
            if (cut[0]) plat_name_this_thread(cut);
            t->fn(t->arg);
            std::lock_guard<std::mutex> g(t->lock);
            t->done = true;
            t->ended.notify_all();
        });
    } catch (...) {
        delete t;
        return nullptr;
    }
    return t;
}

bool plat_thread_join(PlatThread** thread, int limit_ms) {
    if (!thread || !*thread) return true;
    PlatThread* t = *thread;
    if (limit_ms >= 0) {
        std::unique_lock<std::mutex> g(t->lock);
        if (!t->ended.wait_for(g, std::chrono::milliseconds(limit_ms), [t] { return t->done; })) {
            return false;
        }
    }
    if (t->thread.joinable()) t->thread.join();
    delete t;
    *thread = nullptr;
    return true;
}

bool plat_thread_done(const PlatThread* thread) {
    if (!thread) return true;
    std::lock_guard<std::mutex> g(const_cast<PlatThread*>(thread)->lock);
    return thread->done;
}

void plat_file_free(FileBytes* file) {
    free(file->data);
    file->data = nullptr;
    file->size = 0;
}

int plat_guarded_call_here(void (*fn)(void*), void* arg) {
    try {
        fn(arg);
    } catch (...) {
        return kPlatFailed;
    }
    return kPlatOk;
}
