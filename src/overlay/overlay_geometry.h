// Geometry of the overlay shared by its drawing and its hit tests (view pixels).
#pragma once

constexpr float kBarWidth = 220;  // control bar, centred horizontally
constexpr float kBarTop = 8;
constexpr float kBarHeight = 32;
constexpr float kButtonStep = 26;  // button k's left edge: bar x + 6 + 26 k
constexpr float kButtonSize = 24;
constexpr float kButtonTop = 12;

// True over the move button (button 1), in client pixels of a window `w` wide.
bool overlay_on_move_button(int x, int y, int w);
