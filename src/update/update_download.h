// Download jobs: every needed file of a selection fetched into a side file, resumed across
// attempts, verified by size and SHA-256 and only then moved into place (program and runtime
// files into the staging folder).
#pragma once
#include <cstdint>

// Starts a download job for a JobSelection on the task thread; false when a task is running.
bool start_download(int selection);
// Starts a download job of the model group of catalogue item `index`; `selected_model` becomes
// `index` only when the task starts, so a refused start leaves the running job's choice alone.
bool start_group_download(int index);
// Runs the job on the calling thread; true when at least one item was installed.
bool download_job(int selection);
// Bytes finished by the running job plus the current sizes of the part and chunk files.
uint64_t download_bytes_now();
// Appends `source` to `destination` in 256 KiB blocks and deletes `source`; false (source kept)
// on any failure.
bool append_file(const char* destination, const char* source);
