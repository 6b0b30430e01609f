// Shared pieces of the recognition tests: generated models, a private log, settings and feeding.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "asr/sherpa_engine.h"
#include "base/app_log.h"
#include "base/config.h"
#include "support/test_support.h"
#include "support/test_wav.h"

inline std::string asr_model(const std::string& name) { return std::string(TQ_ASR_MODELS) + "/" + name; }

// Each test gets its own log folder, settings and working folder for models.
class AsrTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_log_close();
        config_defaults(&cfg_);
        config_publish(&cfg_);
    }
    void TearDown() override {
        app_log_close();
        config_publish(nullptr);
    }
    std::string log() { return read_file(tmp_.path() + "/Tarnquil/tarnquil.log"); }
    bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
    void disable(const char* groups) { snprintf(cfg_.model_disabled, sizeof cfg_.model_disabled, "%s", groups); }
    // Copies a generated model folder to `name` inside the test's folder; returns the new path.
    std::string lay_out(const std::string& model, const std::string& name) {
        std::string dst = tmp_.file(name);
        std::filesystem::create_directories(std::filesystem::path(dst).parent_path());
        std::filesystem::copy(asr_model(model), dst, std::filesystem::copy_options::recursive);
        return dst;
    }

    TempDir tmp_;
    ScopedEnv log_env_{"LOCALAPPDATA", tmp_.path().c_str()};
    ScopedEnv mode_{"TQ_ASR_MODE", nullptr};
    ScopedEnv threads_{"TQ_ASR_THREADS", nullptr};
    ScopedEnv dir_bi_{"TQ_MODEL_DIR", nullptr};
    ScopedEnv dir_zh_{"TQ_MODEL_ZH", nullptr};
    ScopedEnv dir_en_{"TQ_MODEL_EN", nullptr};
    ScopedEnv punct_dir_{"TQ_PUNCT_DIR", nullptr};
    ScopedEnv punct_idle_{"TQ_PUNCT_IDLE_S", nullptr};
    AppConfig cfg_;
};

struct Heard {
    std::string text;
    std::string lang;
    int is_final;
    uint64_t audio_ms;
};

// Feeds 16 kHz samples in 20 ms chunks and polls after each, as the recognition worker does.
inline std::vector<Heard> feed(void* inst, const std::vector<float>& signal) {
    std::vector<Heard> out;
    std::vector<int16_t> pcm(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) pcm[i] = (int16_t)std::lround(signal[i] * 32767.0);
    AsrResult r;
    for (size_t at = 0; at + 320 <= pcm.size(); at += 320) {
        EngineError err = {};
        EXPECT_EQ(kSherpaEngine.accept(inst, pcm.data() + at, 320, &err), kOk);
        while (kSherpaEngine.poll(inst, &r) == kOk) out.push_back({r.text, r.lang, r.is_final, r.audio_ms});
    }
    return out;
}

inline std::vector<std::string> finals(const std::vector<Heard>& heard) {
    std::vector<std::string> out;
    for (const Heard& h : heard)
        if (h.is_final) out.push_back(h.text);
    return out;
}
