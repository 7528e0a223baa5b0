// Icon geometry shared by the flat and the shaded painters: coordinates in multiples of the
// size, relative to the centre. UI thread only.
#pragma once

#include "toolkit/gfx_cairo.h"

namespace ui {

struct Pen {
  float cx, cy, s;
  float x(float u) const { return cx + u * s; }
  float y(float v) const { return cy + v * s; }
  gfx::Rect rect(float u, float v, float w, float h) const { return {x(u), y(v), w * s, h * s}; }
};

}  // namespace ui
