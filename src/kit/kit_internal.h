// What the kit's files share on every system (no toolkit type here; internal to src/kit).
#pragma once
#include "kit/kit.h"

// The settings of a drawing context that every system keeps alike: colours, lines and text.
struct KitDrawState {
    KitColor fill;  // while no gradient replaces it
    KitColor line;
    float line_width;
    int round_caps;
    const KitFont* font;
    KitColor text_color;
    float text_width;  // -1: one line
    KitAlign text_align;
    KitTextFit text_fit;
};

// Black fills, lines and text, 1-px lines with butt caps, one line of left-aligned text, no font.
void kit_draw_state_init(KitDrawState* s);
// The settings of a drawing context (each system's KitDraw holds them); null for null.
KitDrawState* kit_draw_state(KitDraw* d);
