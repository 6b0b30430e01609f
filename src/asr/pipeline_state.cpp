/*
 * Hands out the one RecognitionState of the process, built on first use.
 */
#include "asr/pipeline.h"

RecognitionState* pipeline_state() {
    static RecognitionState state;
    return &state;
}
