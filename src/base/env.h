// Developer switches from the environment, read when the component that uses them opens.
#pragma once

// The variable's value, or null when it is unset or empty.
const char* env_text(const char* name);
// True when the variable's value begins with "1".
bool env_flag(const char* name);
// The variable as a decimal number (text after the digits is ignored, no digits read as 0),
// held within [lo, hi]; `fallback` when it is unset or empty.
long long env_clamped(const char* name, long long fallback, long long lo, long long hi);
