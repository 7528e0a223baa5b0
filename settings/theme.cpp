/*
 * Holds the two constant palettes and one flag that picks between them. The palette pointer and
 * the two channel colours read that flag on each call, so a pointer fetched before set_dark still
 * shows the earlier palette and must be fetched again. The blending functions use only their
 * arguments.
 */
#include "settings/theme.h"

#include <cmath>

namespace theme {
namespace {

// Values are matched to the members of Colors by position, so a member added there needs its value
// at the same place in both palettes.
constexpr Colors kLight = {
    0xffeef1f5, 0xffd9dee6, 0xffffffff, 0xffe8ecf1, 0xffc5cdd8, 0x66ffffff, 0xff1b222b,
    0xff6b7784, 0xff000000, 0xffc8661a, 0x44c8661a, 0xff2a313b, 0xffaeb8c4, 0xffffffff,
    0xffb9c3ce, 0xff7a8594, 0xff8792a0, 0x14000000, 0x40000000, 0xffe1e6ed, 0xff12a865,
    0xff9aa5b2, 0xffffffff, 0xffe3eaf3, 0xffffffff, 0xffb8860b, 0xffd32f2f, 0x80000000,
};

constexpr Colors kDark = {
    0xff0e1117, 0xff06080c, 0xff161b24, 0xff0b0e14, 0xff232b38, 0x22ffffff, 0xffd6dee8,
    0xff7c8898, 0xffffffff, 0xffff9a3c, 0x55ff9a3c, 0xff05070a, 0xff2a3342, 0xffe9eef3,
    0xff8d98a6, 0xff4a5462, 0xff20262f, 0x14ffffff, 0x33ffffff, 0xff141922, 0xff2be38b,
    0xff4a5462, 0xff1d2430, 0xff283244, 0xff0a0d12, 0xffe2b93b, 0xffff5a5a, 0xb0000000,
};

bool g_dark = true;

}  // namespace

const Colors* colors() { return g_dark ? &kDark : &kLight; }
void set_dark(bool on) { g_dark = on; }
bool dark() { return g_dark; }
uint32_t left_color() { return g_dark ? 0xff46d2ff : 0xff0f86b8; }
uint32_t right_color() { return g_dark ? 0xffffb04a : 0xffc46a12; }

// With t inside 0..1 each result stays within 0..255, so no byte spills into its neighbour. Black
// to white at 0.5 gives 127.5 per byte, rounded to 128 (0x80).
uint32_t mix(uint32_t a, uint32_t b, float t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = static_cast<float>((a >> shift) & 0xff), cb = static_cast<float>((b >> shift) & 0xff);
    const float v = (cb - ca) * t + ca;
    out |= static_cast<uint32_t>(std::lround(v)) << shift;
  }
  return out;
}

uint32_t with_alpha(uint32_t colour, float alpha) {
  const uint32_t byte = alpha < 0 ? 0u : alpha > 1 ? 255u : static_cast<uint32_t>(std::lround(255 * alpha));
  return (colour & 0x00ffffffu) | (byte << 24);
}

}  // namespace theme
