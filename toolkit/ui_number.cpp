// Number field: a float shown with fixed decimals and a unit, edited by typing or the wheel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "toolkit/ui_draw.h"
#include "toolkit/ui_internal.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr size_t kMaxEntry = 16;

// The one entry being typed. The target is the field's value pointer as of the last pass that
// drew the field, so another widget can commit the entry for it.
std::string g_edit;
bool g_edit_fresh = false;
uint32_t g_edit_owner = 0;
float* g_edit_target = nullptr;
float g_edit_lo = 0, g_edit_hi = 0;
uint64_t g_edit_seen = 0;
// A field whose entry another widget committed reports the change when it is next drawn.
uint32_t g_committed_for = 0;

std::string format_value(float v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
  return buf;
}

// Parses the entry into *value (clamped); false when it is not a number.
bool parse_into(const std::string& entry, float* value, float lo, float hi) {
  const char* start = entry.c_str();
  char* end = nullptr;
  const double d = std::strtod(start, &end);
  if (end == start || !std::isfinite(d)) return false;
  const auto f = static_cast<float>(d);
  *value = f < lo ? lo : std::min(f, hi);
  return true;
}

void end_edit() {
  g_edit_owner = 0;
  g_edit_target = nullptr;
  g_edit_fresh = false;
}

void type_text(const std::string& text) {
  for (char ch : text) {
    if (!((ch >= '0' && ch <= '9') || ch == ',' || ch == '-' || ch == '.')) continue;
    if (g_edit_fresh) {
      g_edit.clear();
      g_edit_fresh = false;
    }
    if (g_edit.size() >= kMaxEntry) continue;
    g_edit.push_back(ch == ',' ? '.' : ch);
  }
}

void draw_number(const gfx::Rect& r, bool focused, const std::string& shown, const std::string& unit) {
  const theme::Colors* c = C();
  gfx::fill_round_rect(r, 6, c->field);
  if (focused) gfx::stroke_round_rect(r, 6, c->accent, 1.6f);
  else if (!popup_blocks() && inside(r, in()->mx, in()->my))
    gfx::stroke_round_rect(r, 6, g_active != 0 ? c->border : theme::with_alpha(c->accent, 0.5f), 1);
  else gfx::stroke_round_rect(r, 6, c->border, 1);
  const float uw = unit.empty() ? 0 : gfx::text_width(unit, 12, false) + 10;
  gfx::text({r.x + 10, r.y, r.w - 20 - uw, r.h}, shown, 14, c->text_strong, gfx::Align::right, false, true);
  if (focused) {
    const float x = r.x + r.w - 10 - uw + 1;
    if (g_edit_fresh) {
      const float tw = gfx::text_width(shown, 14, false);
      gfx::fill_rect({x - tw - 2, r.y + 6, tw + 4, r.h - 12}, theme::with_alpha(c->accent, 0.3f));
    }
    gfx::line(x, r.y + 7, x, r.y + r.h - 7, c->accent, 1.4f);
  }
  if (!unit.empty())
    gfx::text({r.x + r.w - uw - 4, r.y, uw, r.h}, unit, 12, c->text_dim, gfx::Align::left, false, true);
}

}  // namespace

uint32_t number_edit_owner() { return g_focus != 0 && g_focus == g_edit_owner ? g_edit_owner : 0; }

void commit_number_edit() {
  if (number_edit_owner() == 0) return;
  // Only a field drawn in this pass or the last one still owns its value pointer.
  if (g_edit_target && g_edit_seen + 1 >= pass_number() &&
      parse_into(g_edit, g_edit_target, g_edit_lo, g_edit_hi))
    g_committed_for = g_edit_owner;
  g_focus = 0;
  end_edit();
}

void drop_number_edit() {
  if (number_edit_owner() != 0) g_focus = 0;
  end_edit();
  g_committed_for = 0;
}

bool w_number(const char* id, const gfx::Rect& r, float* value, float lo, float hi, float step, int decimals,
              const std::string& unit) {
  const uint32_t me = id_of(id, 0);
  bool changed = false;
  if (g_committed_for == me) {
    g_committed_for = 0;
    changed = true;
  }
  if (number_edit_owner() == me) {
    g_edit_target = value;
    g_edit_lo = lo;
    g_edit_hi = hi;
    g_edit_seen = pass_number();
  }
  Input& s = *in();
  if (!popup_blocks()) {
    const bool left_press = s.pressed && s.button == Button::left;
    bool fresh_focus = false;
    if (left_press && inside(r, s.press_x, s.press_y)) {
      if (g_focus != me) {
        take_focus(me);
        g_edit = format_value(*value, decimals);
        g_edit_fresh = true;
        g_edit_owner = me;
        g_edit_target = value;
        g_edit_lo = lo;
        g_edit_hi = hi;
        g_edit_seen = pass_number();
        fresh_focus = true;
      }
    } else if (left_press && g_focus == me) {
      changed |= parse_into(g_edit, value, lo, hi);
      g_focus = 0;
      end_edit();
    }
    if (g_focus == me && !fresh_focus) {
      type_text(s.text);
      if (s.key == Key::backspace && !g_edit.empty()) {
        g_edit.pop_back();
        g_edit_fresh = false;
      } else if (s.key == Key::enter || s.key == Key::tab) {
        changed |= parse_into(g_edit, value, lo, hi);
        g_focus = 0;
        end_edit();
        s.key = 0;
      } else if (s.key == Key::escape) {
        g_focus = 0;
        end_edit();
        s.key = 0;
      }
    }
    if ((g_focus != me || fresh_focus) && s.wheel != 0 && inside(r, s.mx, s.my)) {
      *value = std::min(std::max(*value + (s.wheel > 0 ? step : -step), lo), hi);
      changed = true;
    }
  }
  const bool focused = g_focus == me;
  draw_number(r, focused, focused ? g_edit : format_value(*value, decimals), unit);
  return changed;
}

}  // namespace ui
