// Flat line icons: one colour, stroke width from the size.
#include <algorithm>
#include <cmath>

#include "toolkit/ui_draw.h"
#include "toolkit/ui_icons_internal.h"

namespace ui {

namespace {

struct Flat {
  Pen p;
  uint32_t c;
  float t;

  void stroke(float x0, float y0, float x1, float y1, float width) const {
    gfx::line(p.x(x0), p.y(y0), p.x(x1), p.y(y1), c, width);
  }
  void stroke(float x0, float y0, float x1, float y1) const { stroke(x0, y0, x1, y1, t); }
  void outline(float x, float y, float w, float h, float radius) const {
    gfx::stroke_round_rect(p.rect(x, y, w, h), radius, c, t);
  }
  void box(float x, float y, float w, float h, float radius, uint32_t colour) const {
    gfx::fill_round_rect(p.rect(x, y, w, h), radius, colour);
  }
  void tri(float x0, float y0, float x1, float y1, float x2, float y2) const {
    gfx::fill_triangle(p.x(x0), p.y(y0), p.x(x1), p.y(y1), p.x(x2), p.y(y2), c);
  }
  void arc(float x, float y, float r, float a0, float a1) const {
    gfx::stroke_arc(p.x(x), p.y(y), r * p.s, a0, a1, c, t);
  }
  void poly(std::initializer_list<float> pts, float width) const {
    float out[32];
    int n = 0;
    for (auto it = pts.begin(); it != pts.end() && n < 16; it += 2, ++n) {
      out[2 * n] = p.x(it[0]);
      out[2 * n + 1] = p.y(it[1]);
    }
    gfx::polyline(out, n, c, width);
  }
};

// Go to start (sign -1) or end (sign +1): a bar and a triangle pointing at it.
void flat_home_end(const Flat& f, float sign) {
  const float bar_w = 1.2f * f.t, edge = f.p.x(0.6f * sign) - f.t / 2;
  gfx::fill_rect({edge, f.p.y(-0.65f), bar_w, 1.3f * f.p.s}, f.c);
  f.tri(0.45f * sign, 0, -0.5f * sign, -0.65f, -0.5f * sign, 0.65f);
}

void flat_wind(const Flat& f, float sign) {
  f.tri(0, 0, -0.8f * sign, -0.6f, -0.8f * sign, 0.6f);
  f.tri(0.8f * sign, 0, 0, -0.6f, 0, 0.6f);
}

void flat_magnifier(const Flat& f, bool plus) {
  gfx::stroke_circle(f.p.x(-0.15f), f.p.y(-0.15f), 0.55f * f.p.s, f.c, f.t);
  f.stroke(0.25f, 0.25f, 0.8f, 0.8f, 1.4f * f.t);
  f.stroke(-0.42f, -0.15f, 0.12f, -0.15f);
  if (plus) f.stroke(-0.15f, -0.42f, -0.15f, 0.12f);
}

void flat_clipboard(const Flat& f) {
  f.outline(-0.65f, -0.65f, 1.3f, 1.5f, 2);
  f.box(-0.3f, -0.85f, 0.6f, 0.38f, 1.5f, f.c);
}

void flat_waves(const Flat& f) {
  float a[16], b[16];
  for (int i = 0; i < 8; ++i) {
    const float fi = static_cast<float>(i);
    a[2 * i] = b[2 * i] = f.p.x(-0.45f + 0.9f * fi / 7);
    a[2 * i + 1] = f.p.y(0.05f + 0.18f * std::sin(6.28f * fi / 7));
    b[2 * i + 1] = f.p.y(0.35f + 0.14f * std::sin(6.28f * fi / 7 + 1.6f));
  }
  gfx::polyline(a, 8, f.c, 0.8f * f.t);
  gfx::polyline(b, 8, theme::with_alpha(f.c, 0.7f), 0.8f * f.t);
}

}  // namespace

void icon(int id, float cx, float cy, float size, uint32_t colour) {
  const Flat f{{cx, cy, size}, colour, std::max(1.4f, 0.18f * size)};
  switch (id) {
    case IconId::new_file:
      f.outline(-0.6f, -0.8f, 1.2f, 1.6f, 2);
      f.stroke(-0.35f, 0, 0.35f, 0);
      f.stroke(0, -0.35f, 0, 0.35f);
      break;
    case IconId::open_file:
      f.poly({-0.9f, 0.7f, -0.9f, -0.6f, -0.3f, -0.6f, -0.1f, -0.35f, 0.7f, -0.35f, 0.7f, -0.05f}, f.t);
      f.poly({-0.9f, 0.7f, -0.55f, -0.05f, 0.95f, -0.05f, 0.6f, 0.7f, -0.9f, 0.7f}, f.t);
      break;
    case IconId::save_file:
      f.outline(-0.8f, -0.8f, 1.6f, 1.6f, 2.5f);
      f.box(-0.4f, -0.8f, 0.8f, 0.55f, 0, colour);
      f.box(-0.5f, 0.1f, 1.0f, 0.6f, 1, colour);
      break;
    case IconId::undo:
      f.arc(0, 0.15f, 0.6f, -60, 160);
      f.tri(-0.9f, -0.2f, -0.4f, -0.6f, -0.4f, 0.1f);
      break;
    case IconId::redo:
      f.arc(0, 0.15f, 0.6f, -120, 200);
      f.tri(0.9f, -0.2f, 0.4f, -0.6f, 0.4f, 0.1f);
      break;
    case IconId::cut:
      gfx::stroke_circle(f.p.x(-0.4f), f.p.y(0.5f), 0.28f * size, colour, f.t);
      gfx::stroke_circle(f.p.x(0.4f), f.p.y(0.5f), 0.28f * size, colour, f.t);
      f.stroke(-0.25f, 0.28f, 0.45f, -0.8f);
      f.stroke(0.25f, 0.28f, -0.45f, -0.8f);
      break;
    case IconId::copy:
      f.outline(-0.75f, -0.75f, 1.0f, 1.2f, 2);
      f.outline(-0.25f, -0.4f, 1.0f, 1.2f, 2);
      break;
    case IconId::paste: flat_clipboard(f); break;
    case IconId::home: flat_home_end(f, -1); break;
    case IconId::back: flat_wind(f, -1); break;
    case IconId::play: f.tri(-0.5f, -0.75f, -0.5f, 0.75f, 0.8f, 0); break;
    case IconId::pause:
      f.box(-0.6f, -0.7f, 0.42f, 1.4f, 1.5f, colour);
      f.box(0.18f, -0.7f, 0.42f, 1.4f, 1.5f, colour);
      break;
    case IconId::stop: f.box(-0.62f, -0.62f, 1.24f, 1.24f, 2, colour); break;
    case IconId::forward: flat_wind(f, 1); break;
    case IconId::end: flat_home_end(f, 1); break;
    case IconId::loop:
      f.arc(0, 0, 0.65f, 30, 330);
      f.tri(0.05f, -0.95f, 0.55f, -0.62f, 0.05f, -0.3f);
      break;
    case IconId::record: gfx::fill_circle(cx, cy, 0.62f * size, colour); break;
    case IconId::zoom_in: flat_magnifier(f, true); break;
    case IconId::zoom_out: flat_magnifier(f, false); break;
    case IconId::zoom_sel:
      for (float sg : {-1.0f, 1.0f}) {
        f.stroke(0.8f * sg, -0.7f, 0.8f * sg, 0.7f);
        f.tri(0.65f * sg, 0, 0.15f * sg, -0.35f, 0.15f * sg, 0.35f);
      }
      break;
    case IconId::zoom_all:
      f.outline(-0.85f, -0.6f, 1.7f, 1.2f, 2);
      f.stroke(-0.55f, 0, 0.55f, 0);
      for (float sg : {-1.0f, 1.0f}) f.tri(0.6f * sg, 0, 0.3f * sg, -0.25f, 0.3f * sg, 0.25f);
      break;
    case IconId::follow:
      f.stroke(-0.2f, -0.8f, -0.2f, 0.8f);
      f.tri(0.1f, -0.35f, 0.1f, 0.35f, 0.75f, 0);
      break;
    case IconId::trash:
      f.outline(-0.55f, -0.45f, 1.1f, 1.25f, 2);
      f.stroke(-0.8f, -0.62f, 0.8f, -0.62f);
      f.stroke(-0.2f, -0.85f, 0.2f, -0.85f);
      break;
    case IconId::trim:
      f.stroke(-0.5f, -0.8f, -0.5f, 0.8f);
      f.stroke(0.5f, -0.8f, 0.5f, 0.8f);
      f.box(-0.35f, -0.3f, 0.7f, 0.6f, 0, theme::with_alpha(colour, 0.6f));
      break;
    case IconId::speaker:
      f.box(-0.85f, -0.3f, 0.4f, 0.6f, 0, colour);
      f.tri(-0.5f, -0.3f, 0.05f, -0.8f, 0.05f, 0.8f);
      f.tri(-0.5f, -0.3f, 0.05f, 0.8f, -0.5f, 0.3f);
      f.arc(0.1f, 0, 0.45f, 50, 130);
      f.arc(0.1f, 0, 0.8f, 50, 130);
      break;
    case IconId::mic:
      f.box(-0.3f, -0.9f, 0.6f, 1.1f, 0.3f * size, colour);
      f.arc(0, -0.15f, 0.55f, 100, 260);
      f.stroke(0, 0.4f, 0, 0.8f);
      f.stroke(-0.35f, 0.85f, 0.35f, 0.85f);
      break;
    case IconId::paste_mix:
      flat_clipboard(f);
      flat_waves(f);
      break;
    default: break;
  }
}

}  // namespace ui
