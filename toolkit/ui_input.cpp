// Widget input: the pass record, widget identities, the click rule and popup blocking.
#include "toolkit/ui_internal.h"
#include "toolkit/ui_widgets.h"

namespace ui {

uint32_t g_active = 0;
uint32_t g_focus = 0;

namespace {

Input g_in;
uint64_t g_pass = 0;

}  // namespace

Input* in() { return &g_in; }

void input_take_event() {
  Input& s = g_in;
  if (s.key != 0 || !s.text.empty() || s.queue.empty()) return;
  Input::Ev first = std::move(s.queue.front());
  s.queue.erase(s.queue.begin());
  if (first.key != 0) {
    s.key = first.key;
    s.mods = first.mods;
    return;
  }
  s.text = std::move(first.text);
  size_t run = 0;
  while (run < s.queue.size() && s.queue[run].key == 0) s.text += s.queue[run++].text;
  s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(run));
}

void input_frame_done() {
  Input& s = g_in;
  s.wheel = 0;
  s.key = 0;
  s.pressed = false;
  s.released = false;
  s.clicks = 0;
  s.text.clear();
  if (!s.down) g_active = 0;
  popup()->just_opened = false;
  ++g_pass;
}

uint64_t pass_number() { return g_pass; }

void take_focus(uint32_t id) {
  if (g_focus == id) return;
  if (number_edit_owner() != 0 && number_edit_owner() != id) commit_number_edit();
  g_focus = id;
}

void reset_focus() {
  drop_number_edit();
  g_focus = 0;
  g_active = 0;
}

uint32_t id_of(const char* id, int index) {
  uint32_t h = 2166136261u;
  for (const char* p = id ? id : ""; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  h = (h ^ static_cast<uint32_t>(index + 1)) * 16777619u;
  return h ? h : 1;
}

bool inside(const gfx::Rect& r, float x, float y) {
  return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

uint32_t press_mark() { return g_in.presses; }

bool release_after(uint32_t mark) { return g_in.released && g_in.presses != mark; }

bool popup_blocks() { return popup()->open && !popup()->just_opened; }

bool hover(const gfx::Rect& r) { return !popup_blocks() && g_active == 0 && inside(r, g_in.mx, g_in.my); }

bool clicked(uint32_t id, const gfx::Rect& r) {
  if (popup_blocks()) return false;
  const Input& s = g_in;
  if (s.pressed && s.button == Button::left && inside(r, s.press_x, s.press_y)) {
    // A press on another widget ends a number entry as Enter would, even when that field is
    // drawn later in the pass (the click may close the dialog before it gets to see the press).
    if (number_edit_owner() != 0 && number_edit_owner() != id) commit_number_edit();
    g_active = id;
    if (!s.released) return false;
  } else if (!(s.released && g_active == id)) {
    return false;
  }
  g_active = 0;
  return inside(r, s.mx, s.my);
}

}  // namespace ui
