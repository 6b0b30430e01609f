// Opens the "wav" capture source through the capture front, for tests of what consumes
// audio_read (recognition, the main tick). The file is played as fast as it is read unless
// `paced`; every source is closed again on destruction.
#pragma once
#include <string>

#include "support/test_support.h"

class WavSource {
public:
    explicit WavSource(const std::string& path, bool paced = false, bool loop = false);
    ~WavSource();
    WavSource(const WavSource&) = delete;
    WavSource& operator=(const WavSource&) = delete;
    // 1 when the source opened (the result of audio_open).
    int opened() const { return opened_; }

private:
    ScopedEnv path_, fast_, loop_;
    int opened_;
};
