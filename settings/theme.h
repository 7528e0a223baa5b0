// theme: the light and dark palettes (28 named colours each, 0xAARRGGBB), the waveform's channel
// colours, and colour blending. The active palette is a flag set on the UI thread; palettes are
// constant data.
#pragma once

#include <cstdint>

namespace theme {

struct Colors {
  uint32_t bg_top, bg_bottom, panel_top, panel_bottom, border, sheen, text, text_dim, text_strong,
      accent, accent_soft, track, border_strong, cap_top, cap_bottom, border_heavy, cap_rim,
      tint_faint, tint_strong, lamp_off, switch_on, switch_off, button, button_hover, field, warning,
      error, scrim;
};

// The active palette (dark until set_dark(false)); the pointer stays valid.
const Colors* colors();
void set_dark(bool on);
bool dark();
uint32_t left_color();
uint32_t right_color();
// Byte-wise blend of a and b at t (0 gives a, 1 gives b), alpha included.
uint32_t mix(uint32_t a, uint32_t b, float t);
// The colour with its opacity replaced by alpha 0..1.
uint32_t with_alpha(uint32_t colour, float alpha);

}  // namespace theme
