/*
 * Runs one update job at a time on its own thread, with busy as the gate and the thread kept in
 * the shared record. A start claims busy before touching that record; shutdown raises stop, aborts
 * the transfer and waits briefly.
 */
#include "update/update_task.h"

#include <cstdio>

#include "platform/platform.h"
#include "update/http_client.h"
#include "update/update_state.h"

namespace {
constexpr int kShutdownWaitMs = 250;

void run_task(void* arg) {
    UpdateTask* task = static_cast<UpdateTask*>(arg);
    task->entry(task->arg);
}
}  // namespace

bool update_task_start(void (*entry)(int arg), int arg, int model) {
    UpdateState* s = update_state();
    int idle = 0;
    if (!s->busy.compare_exchange_strong(idle, 1)) return false;
    int previous = s->selected_model;
    if (model >= 0) s->selected_model = model;
    // The previous task has ended (busy was clear); its record is released before reuse.
    if (s->task.thread) plat_thread_join(&s->task.thread, -1);
    s->task.entry = entry;
    s->task.arg = arg;
    s->task.thread = plat_thread_start(run_task, &s->task, "tq-update");
    if (!s->task.thread) {
        s->task = UpdateTask{};
        s->selected_model = previous;
        // Cleared last, since another caller may claim the record as soon as busy is 0.
        s->busy = 0;
        return false;
    }
    return true;
}

void update_shutdown() {
    UpdateState* s = update_state();
    s->stop = 1;
    http_abort();
    bool ended = !s->task.thread || plat_thread_join(&s->task.thread, kShutdownWaitMs);
    char lock[1000];
    snprintf(lock, sizeof lock, "%s/update.lock", s->program_dir);
    if (s->program_dir[0]) plat_remove(lock);
    // After a timed-out wait the task may still be using the HTTP layer, so it is left running.
    if (ended) http_stop();
}
