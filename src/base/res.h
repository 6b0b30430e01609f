// Images embedded into the program at build time (files of res/).
#pragma once
#include <cstddef>

// Finds the embedded file `name` ("icon.png", "logo.png"). 1 when found.
int res_find(const char* name, const unsigned char** data, size_t* size);
