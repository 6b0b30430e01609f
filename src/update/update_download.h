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
// Ends a task on its thread: clears `busy`. When the task's job lost the server (no answer, or a
// connection that broke), the job runs again after a growing pause, a few times, unless a task the
// user starts or shutdown comes first; the pauses hold nothing, so the user can press at any time.
void download_end_task();
// Pauses before those retries (null: the built-in ones); for tests. Call while no task runs.
void download_set_retry_pauses(const uint32_t* pauses_ms, int count);
// Bytes finished by the running job plus the current sizes of the part and chunk files.
uint64_t download_bytes_now();
// Appends `source` to `destination` in 256 KiB blocks and deletes `source`; false (source kept)
// on any failure.
bool append_file(const char* destination, const char* source);
