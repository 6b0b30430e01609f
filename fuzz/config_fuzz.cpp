// Any bytes as a settings file: every field stays in its accepted range and every string terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    std::string text((const char*)data, size);  // the loader reads at most 64 KiB, NUL-terminated
    AppConfig cfg;
    config_defaults(&cfg);
    config_parse(&cfg, text.c_str());
    if (cfg.orig_size < 11 || cfg.orig_size > 28 || cfg.trans_size < 16 || cfg.trans_size > 40) abort();
    if (cfg.w < 360 || cfg.w > 4000 || cfg.h < 120 || cfg.h > 2000) abort();
    if (cfg.theme < 0 || cfg.theme > 7 || cfg.opacity < 0 || cfg.opacity > 100) abort();
    if (cfg.trans_lang < 0 || cfg.trans_lang > 2 || cfg.asr_lang < 0 || cfg.asr_lang > 3) abort();
    if (cfg.src_mode < 0 || cfg.src_mode > 2 || (cfg.punct & ~1) || (cfg.punct_skip & ~1)) abort();
    if (cfg.orig_color > 0xFFFFFF || cfg.trans_color > 0xFFFFFF) abort();
    if (!memchr(cfg.family, 0, sizeof cfg.family) || !memchr(cfg.update_token, 0, sizeof cfg.update_token) ||
        !memchr(cfg.model_disabled, 0, sizeof cfg.model_disabled))
        abort();
    return 0;
}
