// The diagnostic log: one time-stamped line per call, from any thread.
#pragma once

// printf-style; returns the flush result, or 0 when logging is off.
int app_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Folder the log lives in ("<base>/Tarnquil"); false when none can be formed.
bool app_log_folder(char* out, unsigned cap);
// Closes the file; the next app_log opens it again (size rule included), as at a new start.
void app_log_close();
