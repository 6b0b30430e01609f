// The one update task (a check or a download) and the updater's part of shutdown.
#pragma once

// Sets `busy` and starts `entry(arg)` on a thread of its own, recorded in `task`; the entry
// clears `busy` when it ends. False when a task is already running or no thread can be made.
// `model` (a catalogue index, or -1 to leave it) becomes `selected_model` only once the task has
// been granted, so a job's selection is fixed when it starts and a refused start changes nothing.
bool update_task_start(void (*entry)(int arg), int arg, int model = -1);
// Shutdown: no new item, the running transfer interrupted, at most 250 ms for the task, then
// "update.lock" deleted and the HTTP layer released (when the task has ended).
void update_shutdown();
