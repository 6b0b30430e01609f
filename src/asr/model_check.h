// Checks a model folder before it is handed to sherpa-onnx. The library ends the whole process or
// crashes on several malformed files (a missing metadata key, an unknown model type, a decoder with
// two outputs, a tokens line with three fields), so whatever it would refuse that way is refused here
// first, with a reason the log can name.
#pragma once
#include <cstddef>

#include "base/ui_text.h"

// True when the streaming transducer's files pass; else false with the file and the reason in `why`.
bool model_check_transducer(const char* encoder, const char* decoder, const char* joiner, const char* tokens,
                            UiWhy* why);
// The same for a CT-Transformer punctuation model.
bool model_check_punct(const char* model, UiWhy* why);
// Both with the reason worded for the log: "<file>: <reason>" in Chinese.
bool model_check_transducer(const char* encoder, const char* decoder, const char* joiner, const char* tokens, char* why,
                            size_t why_cap);
bool model_check_punct(const char* model, char* why, size_t why_cap);
// True when `path` opens for reading.
bool model_file_opens(const char* path);
// "<folder>/<name>" into `out`; false (and an empty path) when it does not fit, so a cut path is never opened.
bool model_path_join(char* out, size_t cap, const char* folder, const char* name);
