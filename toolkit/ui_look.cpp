// Widget look: the hardware-style faces, the knob and the palette accessor.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "settings/i18n.h"
#include "toolkit/icon_data.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_host.h"

namespace ui {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;
constexpr float kPi = 3.14159265f;

float rad(float degrees) { return degrees * kPi / 180.0f; }

bool ends_with(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

void knob_value_arc(float cx, float cy, float r, float value, uint32_t k, bool bipolar, bool on) {
  const float a = knob_angle(value);
  float a0 = -135, a1 = a;
  if (bipolar) {
    a0 = std::min(0.0f, a);
    a1 = std::max(0.0f, a);
  }
  if (a1 - a0 <= 0.5f) return;
  if (on) gfx::stroke_arc(cx, cy, r + 4.5f, a0, a1, theme::with_alpha(k, 0.22f), 8);
  gfx::stroke_arc(cx, cy, r + 4.5f, a0, a1, k, 3);
}

void knob_scale(float cx, float cy, float r) {
  const uint32_t dim = C()->text_dim;
  const float big = r + 9.5f;
  for (int i = 0; i <= 10; ++i) {
    const float t = rad(-135.0f + 27.0f * static_cast<float>(i));
    const bool major = i == 0 || i == 5 || i == 10;
    gfx::fill_circle(cx + big * std::sin(t), cy - big * std::cos(t), major ? 1.3f : 0.9f,
                     major ? dim : theme::with_alpha(dim, 0.55f));
  }
}

}  // namespace

const theme::Colors* C() { return theme::colors(); }

std::string title_text(const char* key) {
  std::string s = i18n::T(key);
  if (s.size() <= 3) return s;
  if (ends_with(s, "\xE2\x80\xA6")) s.resize(s.size() - 3);
  if (s.size() >= 4 && ends_with(s, "...")) s.resize(s.size() - 3);
  return s;
}

float snap(float v) {
  const float k = host().pixel_scale > 0 ? host().pixel_scale : 1.0f;
  return std::max(1.0f, std::round(v * k)) / k;
}

void button_bg(const gfx::Rect& r, bool hover, bool pressed, bool primary) {
  const theme::Colors* c = C();
  if (primary) {
    uint32_t top = hover ? theme::mix(c->accent, kWhite, 0.12f) : c->accent;
    const uint32_t bottom = theme::mix(c->accent, kBlack, 0.22f);
    if (pressed) top = theme::mix(top, kBlack, 0.15f);
    gfx::fill_round_rect_vgrad(r, 8, top, bottom);
    gfx::stroke_round_rect(r, 8, theme::mix(c->accent, kBlack, 0.35f), 1);
    return;
  }
  const uint32_t f = hover && !pressed ? c->button_hover : c->button;
  if (theme::dark())
    gfx::fill_round_rect_vgrad(r, 8, theme::mix(f, kWhite, 0.04f), theme::mix(f, kBlack, 0.25f));
  else
    gfx::fill_round_rect_vgrad(r, 8, f, theme::mix(f, kBlack, 0.05f));
  gfx::stroke_round_rect(r, 8, hover ? theme::with_alpha(c->accent, 0.6f) : c->border, 1);
}

void chevron(float x, float y, uint32_t colour, bool right) {
  if (right) {
    gfx::line(x - 2, y - 4, x + 2, y, colour, 1.6f);
    gfx::line(x + 2, y, x - 2, y + 4, colour, 1.6f);
  } else {
    gfx::line(x - 4, y - 2, x, y + 2, colour, 1.6f);
    gfx::line(x, y + 2, x + 4, y - 2, colour, 1.6f);
  }
}

void screw(float cx, float cy, float angle) {
  const bool dark = theme::dark();
  gfx::fill_circle(cx, cy + 0.8f, 4.2f, 0x55000000);
  gfx::fill_round_rect_vgrad({cx - 3.8f, cy - 3.8f, 7.6f, 7.6f}, 3.8f, dark ? 0xFF6A7380 : 0xFFF4F6F8,
                             dark ? 0xFF1B2028 : 0xFF9AA5B2);
  const float a = rad(angle), dx = 2.8f * std::cos(a), dy = 2.8f * std::sin(a);
  gfx::line(cx - dx, cy - dy, cx + dx, cy + dy, dark ? 0xFF0A0D12 : 0xFF6B7784, 1.2f);
}

void rack_panel(const gfx::Rect& r, uint32_t accent, bool on, int seed) {
  const theme::Colors* c = C();
  const bool dark = theme::dark();
  gfx::fill_round_rect({r.x, r.y + 3, r.w, r.h}, 10, 0x55000000);
  uint32_t top = dark ? 0xFF1F2631 : 0xFFFBFCFD;
  if (accent && on) top = theme::mix(top, accent, dark ? 0.06f : 0.04f);
  gfx::fill_round_rect_vgrad(r, 10, top, dark ? 0xFF0C1016 : 0xFFE1E6EC);
  for (float y = r.y + 5; y < r.y + r.h - 5; y += 3)
    gfx::line(r.x + 3, y, r.x + r.w - 3, y, dark ? 0x06FFFFFF : 0x09000000, 1);
  gfx::stroke_round_rect(r, 10, accent && on ? theme::with_alpha(accent, 0.4f) : c->border, 1);
  gfx::line(r.x + 10, r.y + 1.5f, r.x + r.w - 10, r.y + 1.5f, c->sheen, 1);
  if (accent) {
    gfx::fill_round_rect({r.x + 40, r.y + 1, r.w - 80, 2.5f}, 1.2f, theme::with_alpha(accent, on ? 0.9f : 0.18f));
    if (on) gfx::fill_round_rect({r.x + 30, r.y, r.w - 60, 8}, 4, theme::with_alpha(accent, 0.08f));
  }
  if (r.h >= 40 && r.w >= 60) {
    const float s = static_cast<float>(seed);
    screw(r.x + 11, r.y + 11, s * 37 + 20);
    screw(r.x + r.w - 11, r.y + 11, s * 23 + 70);
    screw(r.x + 11, r.y + r.h - 11, s * 11 + 130);
    screw(r.x + r.w - 11, r.y + r.h - 11, s * 51 + 5);
  }
}

void display_well(const gfx::Rect& r, float radius) {
  gfx::fill_round_rect({r.x - 3, r.y - 3, r.w + 6, r.h + 6}, radius + 3, theme::dark() ? 0xFF05070A : 0xFF1A1F27);
  gfx::fill_round_rect_vgrad(r, radius, 0xFF0C121A, 0xFF05080C);
  gfx::fill_rect({r.x + radius, r.y + 1, r.w - 2 * radius, 1}, 0x10FFFFFF);
}

void toggle_switch(const gfx::Rect& r, bool on, bool hover) {
  const theme::Colors* c = C();
  uint32_t track = on ? c->switch_on : c->switch_off;
  if (hover) track = theme::mix(track, kWhite, 0.12f);
  gfx::fill_round_rect(r, r.h / 2, track);
  const float d = r.h - 6;
  const float cx = on ? r.x + r.w - 3 - d / 2 : r.x + 3 + d / 2;
  gfx::fill_circle(cx, r.y + r.h / 2, d / 2, kWhite);
}

void lamp(float cx, float cy, uint32_t colour, bool on, float r) {
  if (on) {
    gfx::fill_circle(cx, cy, r + 5, theme::with_alpha(colour, 0.12f));
    gfx::fill_circle(cx, cy, r + 2.5f, theme::with_alpha(colour, 0.25f));
    gfx::fill_circle(cx, cy, r, colour);
    gfx::fill_circle(cx - 0.3f * r, cy - 0.32f * r, 0.32f * r, 0xB0FFFFFF);
  } else {
    gfx::fill_circle(cx, cy, r, theme::mix(C()->lamp_off, colour, 0.12f));
  }
  gfx::stroke_circle(cx, cy, r, theme::dark() ? 0xFF05070A : 0xFF8792A0, 1);
}

void card(const gfx::Rect& r) {
  const theme::Colors* c = C();
  gfx::fill_round_rect({r.x, r.y + 6, r.w, r.h}, 14, 0x66000000);
  gfx::fill_round_rect_vgrad(r, 14, c->panel_top, theme::mix(c->panel_bottom, c->panel_top, 0.5f));
  gfx::stroke_round_rect(r, 14, c->border, 1);
  gfx::line(r.x + 14, r.y + 1.5f, r.x + r.w - 14, r.y + 1.5f, c->sheen, 1);
}

float knob_angle(float value) {
  if (value < 0) return -135;
  if (value > 1) return 135;
  return 270 * value - 135;
}

void draw_knob(float cx, float cy, float r, float value, uint32_t colour, bool bipolar, bool on, bool hot) {
  const theme::Colors* c = C();
  const bool dark = theme::dark();
  const uint32_t k = on ? colour : theme::mix(colour, c->text_dim, 0.65f);
  knob_scale(cx, cy, r);
  gfx::stroke_arc(cx, cy, r + 4.5f, -135, 135, c->track, 3.2f);
  knob_value_arc(cx, cy, r, value, k, bipolar, on);
  gfx::fill_circle(cx, cy + 2.5f, r, 0x66000000);
  // Body.
  const uint32_t plain_top = dark ? 0xFF4A5462 : kWhite;
  const uint32_t top = hot ? theme::mix(plain_top, colour, 0.25f) : plain_top;
  const uint32_t bottom = dark ? 0xFF151A21 : 0xFFB9C3CE;
  gfx::fill_round_rect_vgrad({cx - r, cy - r, 2 * r, 2 * r}, r, top, bottom);
  gfx::stroke_circle(cx, cy, r, dark ? 0xFF0A0D12 : 0xFF8792A0, 1);
  // Grip.
  for (int i = 0; i < 24; ++i) {
    const float t = rad(15.0f * static_cast<float>(i)), s = std::sin(t), co = std::cos(t);
    gfx::line(cx + (r - 2.5f) * s, cy - (r - 2.5f) * co, cx + (r - 0.8f) * s, cy - (r - 0.8f) * co,
              dark ? 0x30000000 : 0x26000000, 1);
  }
  // Cap.
  const float cr = 0.7f * r;
  const uint32_t cap_bottom = dark ? theme::mix(top, kWhite, 0.06f) : top;
  gfx::fill_round_rect_vgrad({cx - cr, cy - cr, 2 * cr, 2 * cr}, cr, theme::mix(bottom, top, 0.35f), cap_bottom);
  gfx::stroke_circle(cx, cy, cr, theme::with_alpha(kBlack, dark ? 0.35f : 0.12f), 1);
  // Pointer.
  const float a = rad(knob_angle(value)), s = std::sin(a), co = std::cos(a);
  const uint32_t pointer = on ? colour : dark ? 0xFFD6DEE8 : 0xFF2A313B;
  gfx::line(cx + 0.28f * r * s, cy - 0.28f * r * co, cx + 0.86f * r * s, cy - 0.86f * r * co, pointer, 2.4f);
}

void logo(float x, float y, float size) { gfx::image_png(icon_data::kPng, icon_data::kPngSize, {x, y, size, size}); }

}  // namespace ui
