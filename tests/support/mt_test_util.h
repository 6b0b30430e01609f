// Helpers of the translation tests: generated model folders, the log, a fresh pipeline state.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_log.h"
#include "mt/mt_tokenizer.h"
#include "support/test_support.h"

// Model root `root` with both direction folders copied from the generated variant folders.
inline void mt_make_root(const std::string& root, const char* zh_en_variant, const char* en_zh_variant) {
    namespace fs = std::filesystem;
    const auto opts = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::create_directories(root);
    fs::copy(std::string(TQ_MT_MODELS) + "/" + zh_en_variant, root + "/opus-mt-zh-en", opts);
    fs::copy(std::string(TQ_MT_MODELS) + "/" + en_zh_variant, root + "/opus-mt-en-zh", opts);
}

// The pieces our tokenizer splits `text` into, joined by `sep`.
inline std::string mt_pieces(const SpmModel& spm, const char* text, const char* sep) {
    SpmScratch scratch;
    spm_segment(&spm, spm_normalize(&spm, text, &scratch), &scratch);
    std::string joined;
    for (std::string_view p : scratch.pieces) joined += (joined.empty() ? "" : sep) + std::string(p);
    return joined;
}

inline int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

// The log goes to a private folder for the lifetime of the object.
class PrivateLog {
public:
    PrivateLog() : env_("LOCALAPPDATA", dir_.path().c_str()) { app_log_close(); }
    ~PrivateLog() { app_log_close(); }
    std::string text() const { return read_file(dir_.file("Tarnquil/tarnquil.log")); }
    int count(const std::string& needle) const { return count_of(text(), needle); }

private:
    TempDir dir_;
    ScopedEnv env_;
};
