// Push and icon buttons, the switch, the check box and radio buttons.
#include <algorithm>

#include "toolkit/ui_draw.h"
#include "toolkit/ui_internal.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr uint32_t kDarkLabel = 0xff1b1300;

// Hover and hold around one click test.
struct Press {
  bool hovered = false, held_before = false, held_after = false, clicked = false;
  bool hot() const { return hovered || held_before; }
};

Press press(uint32_t me, const gfx::Rect& r) {
  Press p;
  p.hovered = hover(r);
  p.held_before = g_active == me;
  p.clicked = clicked(me, r);
  p.held_after = g_active == me;
  return p;
}

void label_left(const gfx::Rect& r, float inset, const std::string& label, uint32_t colour) {
  text_fit({r.x + inset, r.y, r.w - inset, r.h}, label, 14, 9, colour, gfx::Align::left, false);
}

}  // namespace

bool w_button(const char* id, const gfx::Rect& r, const std::string& label, bool primary, bool enabled) {
  const uint32_t me = id_of(id, 0);
  const theme::Colors* c = C();
  const gfx::Rect label_r{r.x + 8, r.y, r.w - 16, r.h};
  if (!enabled) {
    button_bg(r, false, me == g_active, false);
    text_fit(label_r, label, 14, 9, theme::with_alpha(c->text_dim, 0.5f), gfx::Align::center, primary);
    return false;
  }
  const Press p = press(me, r);
  button_bg(r, p.hot(), p.held_after, primary);
  const uint32_t colour = primary ? kDarkLabel : p.hot() ? c->text_strong : c->text;
  text_fit(label_r, label, 14, 9, colour, gfx::Align::center, primary);
  return p.clicked;
}

bool w_icon_button(const char* id, const gfx::Rect& r, int icon_id, bool selected, bool enabled) {
  const uint32_t me = id_of(id, 0);
  const theme::Colors* c = C();
  Press p;
  if (enabled) p = press(me, r);
  button_bg(r, p.hot(), enabled ? p.held_after : me == g_active, false);
  if (selected) gfx::stroke_round_rect(r, 8, theme::with_alpha(c->accent, 0.8f), 1.5f);
  uint32_t colour = c->text;
  if (!enabled) colour = theme::with_alpha(c->text_dim, 0.4f);
  else if (selected) colour = c->accent;
  else if (p.hot()) colour = c->text_strong;
  icon(icon_id, r.x + r.w / 2, r.y + r.h / 2, 0.32f * std::min(r.w, r.h), colour);
  return p.clicked;
}

bool w_toggle(const char* id, const gfx::Rect& r, const std::string& label, bool* value) {
  const Press p = press(id_of(id, 0), r);
  if (p.clicked) *value = !*value;
  const float s = std::min(r.h - 6, 24.0f), w = 1.9f * s;
  toggle_switch({r.x, r.y + (r.h - s) / 2, w, s}, *value, p.hot());
  label_left(r, w + 12, label, C()->text);
  return p.clicked;
}

bool w_check(const char* id, const gfx::Rect& r, const std::string& label, bool* value) {
  const Press p = press(id_of(id, 0), r);
  if (p.clicked) *value = !*value;
  const theme::Colors* c = C();
  const float bx = r.x, by = r.y + (r.h - 18) / 2;
  gfx::fill_round_rect({bx, by, 18, 18}, 4, *value ? c->accent : c->field);
  gfx::stroke_round_rect({bx, by, 18, 18}, 4, p.hot() ? c->accent : c->border, 1);
  if (*value) {
    gfx::line(bx + 4, by + 9, bx + 8, by + 13, kDarkLabel, 2);
    gfx::line(bx + 8, by + 13, bx + 14, by + 5, kDarkLabel, 2);
  }
  label_left(r, 28, label, c->text);
  return p.clicked;
}

bool w_radio(const char* id, int index, const gfx::Rect& r, const std::string& label, int* value) {
  const uint32_t me = id_of(id, index);
  const bool hot = !popup_blocks() && inside(r, in()->mx, in()->my) && g_active == 0;
  const bool click = clicked(me, r);
  if (click) *value = index;
  const theme::Colors* c = C();
  const float cx = r.x + 9, cy = r.y + r.h / 2;
  gfx::fill_circle(cx, cy, 9, c->field);
  gfx::stroke_circle(cx, cy, 9, hot ? c->accent : c->border, 1);
  const bool chosen = *value == index;
  if (chosen) gfx::fill_circle(cx, cy, 5, c->accent);
  label_left(r, 26, label, chosen ? c->text_strong : c->text);
  return click;
}

}  // namespace ui
