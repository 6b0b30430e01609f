// The theme palette: 8 themes x 8 colour roles (0xRRGGBB).
#pragma once
#include <cstdint>

enum ThemeRole {
    kThemeBackground = 0,
    kThemePanel,
    kThemeCard,
    kThemeText,
    kThemeMuted,
    kThemeAccent,
    kThemeAccentText,
    kThemeLine,
    kThemeRoleCount
};

constexpr int kThemeCount = 8;

// Colour of `role` in `theme`; a theme outside 0..7 uses theme 0.
uint32_t theme_color(int theme, ThemeRole role);
// True when (0.299 R + 0.587 G + 0.114 B) / 255 > 0.6.
bool theme_is_light(uint32_t rgb);
