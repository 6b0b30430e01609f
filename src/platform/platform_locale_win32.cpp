#include <windows.h>

#include "platform/platform.h"

bool plat_prefers_english() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_ENGLISH; }
