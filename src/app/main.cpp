// Program entry.
#include "app/app_log.h"
#include "app/config.h"

int main() {
    static AppConfig config;
    config_load(&config);
    config_publish(&config);
    app_log("[ui] Tarnquil started");
    config_save(&config);
    app_log("exit: update shutdown");
    return 0;
}
