// The pre-flight after a download: a model folder the engines read counts as ready only once it
// passes the checks the engines make before loading it; the files of one that fails are deleted.
#pragma once
#include <cstddef>

#include "update/update_state.h"

// Checks every engine folder of the job's selection whose files are all in place. Answers how many
// were refused (their catalogue files deleted and marked needed); `why` gets the first one's label
// and reason.
int download_preflight(int selection, StatusArg* why);
