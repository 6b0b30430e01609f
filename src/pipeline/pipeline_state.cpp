/*
 * Owns the single RecognitionState, created on first use and shared by all callers.
 */
#include "pipeline/pipeline.h"

RecognitionState* pipeline_state() {
    static RecognitionState state;
    return &state;
}
