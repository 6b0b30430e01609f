// Restart-to-update: a small script beside the program installs the staged files once the program
// has exited, then starts it again.
#pragma once
#include <cstddef>

#include "platform/platform.h"

constexpr const char* kRestartScriptName = kPlatRestartScriptName;
constexpr const char* kUpdateLockName = "update.lock";
// Left beside the program by the script when the staged files could not be installed: the
// staging folder's name on the first line, then what the copy said.
constexpr const char* kUpdateFailedName = "update.failed";

// Writes the script text for a staging folder name and an executable name into `out`, the
// updater's own files, settings and resume state left out of the copy. No text of either value
// can become a command. Answers the length, or 0 when it does not fit.
size_t restart_script_text(const char* version_dir, const char* program_file, char* out, size_t cap);
// Reads, logs and removes the report the script leaves when it could not install the staged files
// (called by the update check, whose first run is at start-up). True when there was one; from then
// on restart_install_failed answers true for the rest of the run.
bool restart_report_failed_install();
bool restart_install_failed();
// Writes the script and the lock, starts the script detached and sets the status line. False when
// nothing is staged or outstanding, or the script cannot be written or started (`stop` stays set then).
bool restart_to_update();
