// Program entry: one program per program folder; the kit opens the display, creates the
// application, runs the loop and destroys the application after it.
#include <cstdio>

#include "app/app.h"
#include "kit/kit.h"

namespace {

void* create() { return app_create(); }

void destroy(void** app) {
    App* a = static_cast<App*>(*app);
    app_destroy(&a);
    *app = nullptr;
}

}  // namespace

int main() {
    if (!app_instance_take()) return 0;
    int code = kit_main(create, destroy);
    if (code != 0) fprintf(stderr, "tarnquil: no X11 display could be opened\n");
    return code;
}
