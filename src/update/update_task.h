// The one update task (a check or a download) and the updater's part of shutdown.
#pragma once

// Sets `busy` and starts `entry(arg)` on a thread of its own, recorded in `task`; the entry
// clears `busy` when it ends. False when a task is already running or no thread can be made.
bool update_task_start(void (*entry)(int arg), int arg);
// Shutdown: no new item, the running transfer interrupted, at most 250 ms for the task, then
// "update.lock" deleted and the HTTP layer released (when the task has ended).
void update_shutdown();
