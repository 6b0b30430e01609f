// Asks the updater for the restart into the update staged in a program folder, as the guide's
// restart button does: writes tq_update.cmd and update.lock there and starts the script, which
// then waits for the lock to go. The package test's way to a staged update.
//   tq_restart_now.exe PROGRAM_DIR VERSION
#include <cstdio>

#include "update/update_restart.h"
#include "update/update_state.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tq_restart_now PROGRAM_DIR VERSION\n");
        return 2;
    }
    update_init(nullptr);
    UpdateState* s = update_state();
    update_set_text(s->program_dir, sizeof s->program_dir, argv[1]);
    update_set_text(s->manifest_version, sizeof s->manifest_version, argv[2]);
    if (!restart_to_update()) {
        fprintf(stderr, "restart_now: no restart: nothing staged in %s, or the script could not be started\n", argv[1]);
        return 1;
    }
    printf("restart_now: %s waits for update.lock to go\n", kRestartScriptName);
    return 0;
}
