// What the tests cannot take from Windows: no shell to run the system's tools, no FIFOs, no
// device that is a full disk. The tests that need them skip.
#include "support/test_support.h"

int run_command(const std::string&, std::string* out) {
    if (out) out->clear();
    return -1;
}

bool have_shell() { return false; }

bool make_fifo(const std::string&, const std::string&) { return false; }

void open_fifo_writer(const std::string&) {}

bool make_full_disk_file(const std::string&) { return false; }
