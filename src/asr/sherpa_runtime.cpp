// Loading the sherpa-onnx runtime from the program's runtime folder and binding its entry points.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "asr/sherpa_api.h"
#include "base/app_log.h"
#include "base/engine_error.h"
#include "platform/platform.h"

// Opens the recognition library on first use and fills this table with the addresses of its
// functions. The table starts out all null, and its required members are set only once
// asr_sherpa_load has returned kOk, so that call comes before any use of them. Loading is
// serialized by a lock and can be repeated after a failure; the punctuation check reads the table
// without that lock.
SherpaApi g_sherpa;

namespace {
// Names in the order of the SherpaApi members; the first eleven are required.
constexpr const char* kEntryNames[] = {
    "SherpaOnnxCreateOnlineRecognizer",
    "SherpaOnnxCreateOnlineStream",
    "SherpaOnnxDestroyOnlineRecognizer",
    "SherpaOnnxDestroyOnlineStream",
    "SherpaOnnxOnlineStreamAcceptWaveform",
    "SherpaOnnxIsOnlineStreamReady",
    "SherpaOnnxDecodeOnlineStream",
    "SherpaOnnxGetOnlineStreamResult",
    "SherpaOnnxDestroyOnlineRecognizerResult",
    "SherpaOnnxOnlineStreamIsEndpoint",
    "SherpaOnnxOnlineStreamReset",
    "SherpaOnnxCreateOfflinePunctuation",
    "SherpaOnnxDestroyOfflinePunctuation",
    "SherpaOfflinePunctuationAddPunct",
    "SherpaOfflinePunctuationFreeText",
};
constexpr int kEntryCount = (int)(sizeof kEntryNames / sizeof kEntryNames[0]);
// The table is filled by one memcpy, so it must hold exactly one pointer per name. This catches a
// missing or extra name, but not two names in the wrong order.
static_assert(sizeof(SherpaApi) == kEntryCount * sizeof(void*));

std::mutex g_load_lock;
void* g_lib = nullptr;
// Kept apart from g_lib: a library that opened but lacked a required symbol leaves g_lib set and
// this false, so the next call repeats only the symbol lookup.
bool g_bound = false;

int missing_runtime(EngineError* err) { return engine_error(err, kErrBadFile, "缺少识别运行时库 sherpa-onnx-c-api"); }
}  // namespace

int asr_sherpa_load(EngineError* err) {
    std::lock_guard<std::mutex> g(g_load_lock);
    if (g_bound) return kOk;
    if (!g_lib) {
        char dir[1024];
        char path[1400];
        if (plat_program_dir(dir, sizeof dir) == 0)
            snprintf(path, sizeof path, "%s%c%s%c%s", dir, kPlatSep, kPlatRuntimeDir, kPlatSep, kPlatSherpaLib);
        else
            snprintf(path, sizeof path, "%s", kPlatSherpaLib);
        char why[256] = "";
        g_lib = plat_lib_open(path, why, sizeof why);
        if (!g_lib) {
            app_log("[asr] 运行时库未加载：%s", kPlatSherpaLib);
            if (why[0]) app_log("[asr] %s", why);
            return missing_runtime(err);
        }
    }
    // Entry points are written through a plain pointer array view of the table.
    void* entries[kEntryCount];
    for (int i = 0; i < kEntryCount; ++i) entries[i] = plat_lib_symbol(g_lib, kEntryNames[i]);
    // Only the required names are checked; a null among the later punctuation entries is copied as
    // it is and shows up in asr_sherpa_has_punct.
    for (int i = 0; i < kSherpaRequiredEntries; ++i) {
        if (!entries[i]) {
            app_log("[asr] sherpa 运行时符号不全");
            memset(&g_sherpa, 0, sizeof g_sherpa);
            return missing_runtime(err);
        }
    }
    memcpy(&g_sherpa, entries, sizeof g_sherpa);
    g_bound = true;
    app_log("[asr] sherpa 运行时库已加载");
    return kOk;
}

bool asr_sherpa_has_punct() { return g_sherpa.create_punct && g_sherpa.destroy_punct && g_sherpa.add_punct; }
