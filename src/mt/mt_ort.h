// ONNX Runtime, loaded at run time from the runtime folder beside the program and reached through
// the API table that `OrtGetApiBase` hands out. No runtime header is used: the entries below are
// our own declarations of the C API, bound by their fixed position in the table.
#pragma once
#include <cstddef>
#include <cstdint>

struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtAllocator;

constexpr uint32_t kOrtApiVersion = 23;
constexpr int kOrtLogError = 3;
constexpr int kOrtOptimizeAll = 99;
constexpr int kOrtArenaAllocator = 1;
constexpr int kOrtMemTypeDefault = 0;
enum OrtElementType { kOrtFloat = 1, kOrtInt64 = 7, kOrtBool = 9 };

// The entries the translation engine uses; a null status means success.
struct OrtFns {
    const char* (*GetErrorMessage)(const OrtStatus*);
    OrtStatus* (*CreateEnv)(int log_level, const char* log_id, OrtEnv** out);
    // model_path in the system's native form (plat_native_path): wchar_t on Windows.
    OrtStatus* (*CreateSession)(const OrtEnv*, const void* model_path, const OrtSessionOptions*, OrtSession** out);
    OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const* input_names, const OrtValue* const* inputs,
                      size_t input_count, const char* const* output_names, size_t output_count, OrtValue** outputs);
    OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);
    OrtStatus* (*DisableMemPattern)(OrtSessionOptions*);
    OrtStatus* (*DisableCpuMemArena)(OrtSessionOptions*);
    OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions*, int level);
    OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions*, int threads);
    OrtStatus* (*AddSessionConfigEntry)(OrtSessionOptions*, const char* key, const char* value);
    OrtStatus* (*SessionGetInputCount)(const OrtSession*, size_t* out);
    OrtStatus* (*SessionGetInputName)(const OrtSession*, size_t index, OrtAllocator*, char** out);
    OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void* data, size_t data_bytes,
                                                 const int64_t* shape, size_t shape_len, int element_type,
                                                 OrtValue** out);
    OrtStatus* (*GetTensorMutableData)(OrtValue*, void** out);
    OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, int* out);
    OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, size_t* out);
    OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, int64_t* dims, size_t dims_len);
    OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo** out);
    OrtStatus* (*CreateCpuMemoryInfo)(int allocator_type, int mem_type, OrtMemoryInfo** out);
    OrtStatus* (*AllocatorFree)(OrtAllocator*, void* p);
    OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);
    void (*ReleaseEnv)(OrtEnv*);
    void (*ReleaseStatus)(OrtStatus*);
    void (*ReleaseSession)(OrtSession*);
    void (*ReleaseValue)(OrtValue*);
    void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);
    void (*ReleaseSessionOptions)(OrtSessionOptions*);
};

// The bound entries; loads the library and binds on first use. Null while the runtime is
// unavailable (tried again on the next call). Not const so a benchmark can wrap an entry.
OrtFns* mt_ort_api();
// The process's environment, created on first need; released by the engine's close.
OrtEnv* mt_ort_env();
void mt_ort_env_release();
// CPU memory description for tensors over the program's buffers, kept for the process.
const OrtMemoryInfo* mt_ort_cpu_memory();
// Releases a status, if any; true when there was one (the call failed).
bool mt_ort_failed(OrtStatus* status);
// Logs `what` and the message of a failed status as one line ("%s: %s"), then releases the status.
// The runtime ends some messages with a line break, which is left out.
void mt_ort_log_failure(OrtStatus* status, const char* what);
// A session on `path` with all graph optimisations; logs and returns null on failure.
OrtSession* mt_ort_session_create(const char* path, int threads, bool arena);
