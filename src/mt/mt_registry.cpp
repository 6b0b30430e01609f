// Placeholder until the Opus-MT engine lands: an empty registry.
#include "mt/mt_engine.h"

void mt_register_builtin() {}
const MtEngine* mt_first_engine() { return nullptr; }
