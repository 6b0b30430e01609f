#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h"

bool plat_prefers_english() {
    // The order in which the C library itself looks for the language of messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value && *value) return strncmp(value, "en", 2) == 0;
    }
    return false;
}
