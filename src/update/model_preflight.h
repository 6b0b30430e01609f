// The pre-flight of a model folder: the checks the engines make before a model is handed to a
// runtime, run on what a download or the user put there. One implementation for the program, its
// download job and tq_check_models.
#pragma once
#include "base/ui_text.h"

enum PreflightKind : int { kPreflightNone = 0, kPreflightAsr = 1, kPreflightMt = 2, kPreflightPunct = 3 };
// What the engines read from a model folder ("models/<name>", relative to the program folder);
// kPreflightNone for a folder no engine reads.
PreflightKind preflight_kind_of_folder(const char* dir);

enum PreflightVerdict : int { kPreflightReady = 0, kPreflightMissing = 1, kPreflightRefused = 2 };
// Checks the folder `dir` (relative to the working folder, or absolute) as `kind`. `why` gets the
// missing file or the reason for a refusal; no reason when ready.
PreflightVerdict model_preflight(PreflightKind kind, const char* dir, UiWhy* why);
