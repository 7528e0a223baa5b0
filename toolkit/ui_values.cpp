// Dragged value controls: the slider with its value box, the knob and the vertical fader.
#include <algorithm>
#include <cmath>

#include "toolkit/ui_draw.h"
#include "toolkit/ui_internal.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

float g_drag_v0 = 0;  // value of the knob or fader when its drag began

float clamp01(float t) { return std::min(std::max(t, 0.0f), 1.0f); }
float clamp_to(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

struct Mapping {
  float lo, hi;
  bool log;
  float value(float t) const {
    if (log) return lo * std::pow(hi / lo, t);
    return lo + (hi - lo) * t;
  }
  float fraction(float v) const {
    if (hi == lo) return 0;
    if (log) return std::log(v / lo) / std::log(hi / lo);
    return (v - lo) / (hi - lo);
  }
};

bool left_press_in(const gfx::Rect& r) {
  const Input& s = *in();
  return s.pressed && s.button == Button::left && inside(r, s.press_x, s.press_y);
}

// Shared by knob and fader: press, double click to the default, drag by the vertical distance
// from the press point, wheel. Returns the value after this pass's input.
bool drag_vertical(uint32_t me, const gfx::Rect& grab, float* value, float def, float lo, float hi,
                   float px_per_range, float wheel_step) {
  const Input& s = *in();
  bool changed = false;
  if (left_press_in(grab)) {
    g_active = me;
    g_drag_v0 = *value;
    if (s.clicks >= 2) {
      *value = def;
      changed = true;
    }
  }
  if (g_active == me && s.down && s.clicks <= 1 && px_per_range > 0) {
    const float v = clamp_to(g_drag_v0 + (s.press_y - s.my) / px_per_range * (hi - lo), lo, hi);
    if (v != *value) {
      *value = v;
      changed = true;
    }
  }
  if (s.wheel != 0 && inside(grab, s.mx, s.my)) {
    *value = clamp_to(*value + (s.wheel > 0 ? wheel_step : -wheel_step), lo, hi);
    changed = true;
  }
  return changed;
}

}  // namespace

bool w_slider(const char* id, const gfx::Rect& r, float* value, float lo, float hi, float def,
              const std::function<std::string(float)>& format, bool log) {
  const uint32_t me = id_of(id, 0);
  const Mapping map{lo, hi, log && lo > 0};
  const gfx::Rect track{r.x, r.y + r.h / 2 - 3, r.w - 104, 6};
  const gfx::Rect grab{r.x - 8, r.y, track.w + 16, r.h};
  const gfx::Rect box{r.x + r.w - 92, r.y + (r.h - 28) / 2, 92, 28};
  const Input& s = *in();
  bool changed = false;
  if (!popup_blocks()) {
    if (left_press_in(grab)) {
      g_active = me;
      if (s.clicks >= 2) {
        *value = def;
        changed = true;
      }
    }
    if (g_active == me && s.down && s.clicks <= 1 && track.w > 0) {
      const float v = map.value(clamp01((s.mx - r.x) / track.w));
      if (v != *value) {
        *value = v;
        changed = true;
      }
    }
    if (s.wheel != 0 && inside(r, s.mx, s.my)) {
      *value = map.value(clamp01(map.fraction(*value) + (s.wheel > 0 ? 0.01f : -0.01f)));
      changed = true;
    }
  }
  const bool active = g_active == me;
  const bool hot = active || hover(grab);
  const theme::Colors* c = C();
  const float t = clamp01(map.fraction(*value));
  gfx::fill_round_rect(track, 3, c->track);
  gfx::fill_round_rect({track.x, track.y, t * track.w, track.h}, 3, theme::with_alpha(c->accent, 0.85f));
  const float kx = track.x + t * track.w, ky = track.y + 3;
  gfx::fill_circle(kx, ky, hot ? 9.5f : 8.5f, theme::dark() ? 0xffe9eef3 : 0xffffffff);
  gfx::stroke_circle(kx, ky, hot ? 9.5f : 8.5f, hot ? c->accent : c->cap_rim, 1.2f);
  gfx::fill_round_rect(box, 6, c->field);
  gfx::text(box, format ? format(*value) : std::string(), 14, active ? c->accent : c->text_strong,
            gfx::Align::center, active, true);
  return changed;
}

bool w_knob(const char* id, int index, float cx, float cy, float radius, float* value, float def, uint32_t color,
            const std::string& label, const std::string& value_text, bool bipolar, bool on) {
  const uint32_t me = id_of(id, index);
  const gfx::Rect hit{cx - radius - 10, cy - radius - 10, 2 * radius + 20, 2 * radius + 20};
  bool changed = false;
  if (!popup_blocks()) {
    const float range_px = (in()->mods & Mod::shift) ? 800.0f : 200.0f;
    changed = drag_vertical(me, hit, value, def, 0, 1, range_px, 0.02f);
  }
  const bool active = g_active == me;
  draw_knob(cx, cy, radius, *value, color, bipolar, on, active || hover(hit));
  const theme::Colors* c = C();
  const float k = std::max(3.4f * radius, 84.0f);
  const gfx::Rect label_r{cx - k / 2, cy + radius + 11, k, 14};
  text_fit(label_r, label, 10.5f, 8, on ? c->text : c->text_dim, gfx::Align::center, true);
  const gfx::Rect l = gfx::text_ink(label_r, label, 10.5f, true);
  const gfx::Rect v = gfx::text_ink({0, 0, k, 15}, value_text, 11, false);
  const gfx::Rect value_r{cx - k / 2, std::max(l.y + l.h + 1 - v.y, cy + radius + 25), k, 15};
  const uint32_t value_colour = active ? color : on ? c->text_strong : c->text_dim;
  gfx::text(value_r, value_text, 11, value_colour, gfx::Align::center, active, true);
  return changed;
}

bool w_vfader(const char* id, int index, const gfx::Rect& r, float* value, float lo, float hi, float def,
              uint32_t color) {
  const uint32_t me = id_of(id, index);
  bool changed = false;
  if (!popup_blocks()) {
    const float range_px = (in()->mods & Mod::shift) ? 4 * r.h : r.h - 20;
    changed = drag_vertical(me, r, value, def, lo, hi, range_px, 0.5f);
  }
  const bool hot = g_active == me || hover(r);
  const theme::Colors* c = C();
  const float cx = r.x + r.w / 2;
  const gfx::Rect slot{cx - 2.5f, r.y + 10, 5, r.h - 20};
  gfx::fill_round_rect(slot, 2.5f, c->track);
  auto pos = [&](float v) { return slot.y + slot.h * (1 - clamp01(hi == lo ? 0 : (v - lo) / (hi - lo))); };
  const float yv = pos(*value), y0 = pos(0);
  gfx::fill_rect({slot.x, std::min(y0, yv), slot.w, std::abs(yv - y0)}, theme::with_alpha(color, 0.85f));
  gfx::fill_round_rect({cx - 13, yv - 6, 26, 16}, 4, 0x55000000);
  const gfx::Rect cap{cx - 13, yv - 8, 26, 16};
  gfx::fill_round_rect_vgrad(cap, 4, hot ? theme::mix(c->cap_top, color, 0.3f) : c->cap_top, c->cap_bottom);
  gfx::stroke_round_rect(cap, 4, c->cap_rim, 1);
  gfx::line(cx - 10, yv, cx + 10, yv, color, 2);
  return changed;
}

}  // namespace ui
