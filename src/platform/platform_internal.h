// What the portable half of the seam asks of the system's half. Internal to the platform folder.
#pragma once

// Gives the calling thread the name the system shows for it (already cut to kPlatThreadNameMax).
void plat_name_this_thread(const char* name);

// Runs fn(arg); kPlatFailed when an exception of this program's own C++ runtime left it.
int plat_guarded_call_here(void (*fn)(void*), void* arg);

// The system's per-user base folder of kind `which` (PlatHome) with the program's folder name
// appended; not created. kPlatFailed when the environment names none or it does not fit.
int plat_user_home(int which, char* out, size_t cap);

// True when a file can be created in `dir` by this process.
bool plat_dir_writable(const char* dir);
