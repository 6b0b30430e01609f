// Placeholder until the translation worker lands: waits for the stop request.
#include "asr/pipeline.h"
#include "mt/mt_engine.h"
#include "platform/platform.h"

void translation_worker_main(void*) {
    RecognitionState* s = pipeline_state();
    while (!s->stop_requested.load()) plat_sleep_ms(10);
}
