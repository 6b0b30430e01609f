/*
 * Opens the ONNX Runtime library on first use, copies the entry points the translator calls into
 * one function table, and builds the environment, memory descriptor and sessions through it.
 * mt_ort_api comes first on each of these paths and gives null while the library cannot be bound,
 * which the others pass on as null. The two status helpers read the table directly, so they need
 * it bound; a status can only come from a call made through it.
 */
#include "mt/mt_ort.h"

#include <cstdio>
#include <cstring>

#include "base/app_log.h"
#include "platform/platform.h"

namespace {
struct OrtApiBase {
    const void* (*GetApi)(uint32_t version);
    const char* (*GetVersionString)();
};

// Position of each entry in the runtime's API table (it only grows at the end between versions).
struct OrtSlot {
    size_t offset;
    int index;
};
#define ORT_SLOT(name, index) \
    { offsetof(OrtFns, name), index }
constexpr OrtSlot kOrtSlots[] = {
    ORT_SLOT(GetErrorMessage, 2),
    ORT_SLOT(CreateEnv, 3),
    ORT_SLOT(CreateSession, 7),
    ORT_SLOT(Run, 9),
    ORT_SLOT(CreateSessionOptions, 10),
    ORT_SLOT(DisableMemPattern, 17),
    ORT_SLOT(DisableCpuMemArena, 19),
    ORT_SLOT(SetSessionGraphOptimizationLevel, 23),
    ORT_SLOT(SetIntraOpNumThreads, 24),
    ORT_SLOT(AddSessionConfigEntry, 130),
    ORT_SLOT(SessionGetInputCount, 30),
    ORT_SLOT(SessionGetInputName, 36),
    ORT_SLOT(CreateTensorWithDataAsOrtValue, 49),
    ORT_SLOT(GetTensorMutableData, 51),
    ORT_SLOT(GetTensorElementType, 60),
    ORT_SLOT(GetDimensionsCount, 61),
    ORT_SLOT(GetDimensions, 62),
    ORT_SLOT(GetTensorTypeAndShape, 65),
    ORT_SLOT(CreateCpuMemoryInfo, 69),
    ORT_SLOT(AllocatorFree, 76),
    ORT_SLOT(GetAllocatorWithDefaultOptions, 78),
    ORT_SLOT(ReleaseEnv, 92),
    ORT_SLOT(ReleaseStatus, 93),
    ORT_SLOT(ReleaseSession, 95),
    ORT_SLOT(ReleaseValue, 96),
    ORT_SLOT(ReleaseTensorTypeAndShapeInfo, 99),
    ORT_SLOT(ReleaseSessionOptions, 100),
};
#undef ORT_SLOT
// Compares counts only, so each row must still name a different member of OrtFns.
static_assert(sizeof(kOrtSlots) / sizeof(kOrtSlots[0]) == sizeof(OrtFns) / sizeof(void*), "every entry bound");

// Process-wide runtime state; only the translation worker touches it, so it has no lock.
void* g_lib = nullptr;
// Set only after the whole table is copied, so a failed attempt is tried again by the next call.
bool g_bound = false;
OrtFns g_fns;
OrtEnv* g_env = nullptr;
OrtMemoryInfo* g_cpu_memory = nullptr;

void* load_library() {
    char dir[900], path[1024];
    // Without a program directory the bare library name is used, which leaves the search to the
    // system loader.
    if (plat_program_dir(dir, sizeof dir) == 0 && dir[0])
        snprintf(path, sizeof path, "%s%c%s%c%s", dir, kPlatSep, kPlatRuntimeDir, kPlatSep, kPlatOrtLib);
    else
        snprintf(path, sizeof path, "%s", kPlatOrtLib);
    char err[256];
    return plat_lib_open(path, err, sizeof err);
}
}  // namespace

OrtFns* mt_ort_api() {
    if (g_bound) return &g_fns;
    if (!g_lib) g_lib = load_library();
    if (!g_lib) return nullptr;
    auto get_base = (const OrtApiBase* (*)())plat_lib_symbol(g_lib, "OrtGetApiBase");
    const OrtApiBase* base = get_base ? get_base() : nullptr;
    // GetApi returns null when the runtime is too old for the requested API version.
    const void* const* table = base ? (const void* const*)base->GetApi(kOrtApiVersion) : nullptr;
    if (!table) return nullptr;
    // The index counts pointers, not bytes: CreateSession at 7 is read 56 bytes into the table on
    // a 64-bit machine.
    for (const OrtSlot& slot : kOrtSlots) memcpy((char*)&g_fns + slot.offset, &table[slot.index], sizeof(void*));
    g_bound = true;
    return &g_fns;
}

OrtEnv* mt_ort_env() {
    const OrtFns* api = mt_ort_api();
    if (!api) return nullptr;
    if (!g_env && mt_ort_failed(api->CreateEnv(kOrtLogError, "tarnquil-mt", &g_env))) g_env = nullptr;
    return g_env;
}

// Sessions must be released before this, as opus_close does. The library and the table stay, so a
// later mt_ort_env only creates a new environment.
void mt_ort_env_release() {
    if (g_env) g_fns.ReleaseEnv(g_env);
    g_env = nullptr;
}

const OrtMemoryInfo* mt_ort_cpu_memory() {
    const OrtFns* api = mt_ort_api();
    if (api && !g_cpu_memory &&
        mt_ort_failed(api->CreateCpuMemoryInfo(kOrtArenaAllocator, kOrtMemTypeDefault, &g_cpu_memory)))
        g_cpu_memory = nullptr;
    return g_cpu_memory;
}

// Takes ownership of the status, so callers that ignore the result still call it to free one.
bool mt_ort_failed(OrtStatus* status) {
    if (!status) return false;
    g_fns.ReleaseStatus(status);
    return true;
}

void mt_ort_log_failure(OrtStatus* status, const char* what) {
    // The message belongs to the status, so it is logged before the release below.
    const char* message = g_fns.GetErrorMessage(status);
    size_t len = message ? strlen(message) : 0;
    while (len > 0 && (message[len - 1] == '\n' || message[len - 1] == '\r')) --len;
    app_log("%s: %.*s", what, (int)len, message ? message : "");
    g_fns.ReleaseStatus(status);
}

OrtSession* mt_ort_session_create(const char* path, int threads, bool arena) {
    const OrtFns* api = mt_ort_api();
    OrtSessionOptions* options = nullptr;
    if (!api || mt_ort_failed(api->CreateSessionOptions(&options))) return nullptr;
    // A setting that fails is ignored and the session is still created.
    mt_ort_failed(api->SetIntraOpNumThreads(options, threads));
    // Idle pool threads sleep instead of spinning for work: with more threads than cores (4 for the
    // decoder on a 2-core machine) the spinning ones took the cores from the working ones, and a
    // real-size sentence took 1.0 s instead of 0.55 s, at more CPU.
    mt_ort_failed(api->AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
    mt_ort_failed(api->SetSessionGraphOptimizationLevel(options, kOrtOptimizeAll));
    // With TQ_MT_ARENA unset the encoder takes this branch and the decoder does not; "0" sends
    // both here, "1" neither.
    if (!arena) {
        mt_ort_failed(api->DisableCpuMemArena(options));
        mt_ort_failed(api->DisableMemPattern(options));
    }
    OrtSession* session = nullptr;
    OrtEnv* env = mt_ort_env();
    wchar_t native[1024];  // room for the widest native form
    if (!plat_native_path(path, native, sizeof native)) {
        api->ReleaseSessionOptions(options);
        app_log("[mt] 会话创建失败: %s", path);
        return nullptr;
    }
    // Without an environment both status and session stay null, so the caller gets null.
    OrtStatus* status = env ? api->CreateSession(env, native, options, &session) : nullptr;
    api->ReleaseSessionOptions(options);
    if (status) {
        mt_ort_log_failure(status, "[mt] 会话创建失败");
        return nullptr;
    }
    return session;
}
