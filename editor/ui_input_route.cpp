// Input routing: each translated window event goes to the open overlay (recorded into ui::Input
// for the next overlay pass) or to the editor's own regions in a fixed order: menu bar, tab
// strip, device bar, meter, toolbar, tempo button and last the waveform view. Also the keyboard
// shortcuts, the cursor keys, the tooltip texts and the hover states the base layer paints.
#include <algorithm>
#include <cstdio>

#include "editor/platform.h"
#include "editor/ui_base.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_markers.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_view.h"
#include "editor/ui_dialog.h"
#include "editor/ui_input.h"
#include "editor/ui_layout.h"
#include "editor/ui_live.h"
#include "editor/ui_menu.h"
#include "editor/ui_wave.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_widgets.h"

namespace ui {
namespace {

bool overlay() { return dialog_open() || menu_open() || w_popup_open() || job_running(); }

int tool_at(float x, float y) {
  const std::vector<Layout::Tool>& tools = L().tools;
  int hit = -1;
  for (size_t i = 0; i < tools.size(); ++i)
    if (inside(tools[i].rect, x, y)) hit = static_cast<int>(i);
  return hit;
}

void save_settings() {
  if (st().settings) settings::save(*st().settings);
}

// 1 + the last listed device of that name, else row 0 (the system default).
int device_row(const std::vector<audio::Device>& devices, const std::string& name) {
  int row = 0;
  for (size_t i = 0; i < devices.size(); ++i)
    if (devices[i].name == name) row = static_cast<int>(i) + 1;
  return row;
}

void pick_output(const std::vector<audio::Device>& devices, int r) {
  Settings* set = st().settings;
  if (!set) return;
  set->output = r >= 1 && static_cast<size_t>(r) <= devices.size() ? devices[static_cast<size_t>(r) - 1].name : "";
  audio::set_output(set->output);
  if (audio::playing()) {
    const State& s = st();
    audio::play(D(), std::max<int64_t>(audio::position(), 0), s.play_end, s.play_loop, s.play_from);
  }
  save_settings();
  redraw();
}

void pick_input(const std::vector<audio::Device>& devices, int r) {
  Settings* set = st().settings;
  if (!set) return;
  set->input = r >= 1 && static_cast<size_t>(r) <= devices.size() ? devices[static_cast<size_t>(r) - 1].name : "";
  st().in_hold[0] = st().in_hold[1] = -120;
  save_settings();
  redraw();
}

void device_popup(const gfx::Rect& anchor, bool output) {
  const std::vector<audio::Device> devices = output ? audio::cached_outputs() : audio::cached_inputs();
  const Settings* set = st().settings;
  const std::string name = set ? (output ? set->output : set->input) : "";
  open_list_popup(anchor, device_items(devices), device_row(devices, name), [devices, output](int r) {
    if (output)
      pick_output(devices, r);
    else
      pick_input(devices, r);
  });
}

bool tab_press(float x, float y, int button) {
  const Layout& l = L();
  if (inside(l.new_tab, x, y)) {
    if (button == Button::left) run(cmd_new);
    return true;
  }
  for (size_t i = 0; i < l.tabs.size(); ++i) {
    if (!inside(l.tabs[i], x, y)) continue;
    const bool on_close = i < l.tab_close.size() && inside(l.tab_close[i], x, y);
    const int index = static_cast<int>(i);
    if (button == Button::left && !on_close) {
      switch_tab(index);
    } else if ((button == Button::left && on_close) || button == Button::other) {
      switch_tab(index);
      if (st().active == index) run(cmd_close);
    }
    return true;
  }
  return inside(l.tabstrip, x, y);
}

bool bar_press(float x, float y, int button) {
  const Layout& l = L();
  const bool left = button == Button::left;
  if (inside(l.out_button, x, y)) return left ? (device_popup(l.out_button, true), true) : true;
  if (inside(l.in_button, x, y)) return left ? (device_popup(l.in_button, false), true) : true;
  if (inside(l.monitor, x, y)) {
    if (left && st().settings) {
      st().settings->in_preview = !st().settings->in_preview;
      save_settings();
    }
    return true;
  }
  if (inside(l.out_meter, x, y)) {
    st().clip[0] = st().clip[1] = false;
    return true;
  }
  const int t = tool_at(x, y);
  if (t >= 0) {
    if (left && cmd_enabled(L().tools[static_cast<size_t>(t)].id)) interaction().tool_pressed = t;
    return true;
  }
  if (inside(l.bpm, x, y)) {
    if (left) run(cmd_bpm);
    return true;
  }
  return inside(l.time, x, y);
}

bool cursor_key(int code, int mods) {
  doc::Document* d = D();
  const int64_t len = frames_of(*d);
  if (!st().has_doc || len == 0 || (code != Key::left && code != Key::right) || (mods & Mod::ctrl)) return false;
  int64_t step = std::max<int64_t>(1, static_cast<int64_t>(L().wave.w * st().samples_per_px / 100));
  if (code == Key::left) step = -step;
  doc::Selection& sel = d->selection;
  if (mods & Mod::shift) {
    const int64_t e = sel.end + step;
    sel.end = e < sel.start ? sel.start : std::min(e, len);
    scroll_to_show(sel.end);
  } else {
    const int64_t c = std::clamp<int64_t>(sel.start + step, 0, len);
    sel.start = sel.end = c;
    sel.mask = d->channels.size() >= 2 ? 3 : 1;
    scroll_to_show(c);
  }
  redraw();
  return true;
}

std::string marker_tip(int m) {
  const doc::Document* d = D();
  const codec::Marker& mk = d->markers[static_cast<size_t>(m)];
  std::string t = fmt("tip.marker", std::to_string(m + 1), time_text(mk.position, d->rate, true));
  return mk.name.empty() ? t : name_text(mk.name) + "  ·  " + t;
}

std::string bpm_tip() {
  std::string t = i18n::T("tip.bpm");
  const Tab& tab = active_tab();
  if (st().has_doc && tab.bpm > 0 && tab.alt_bpm > 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(tab.alt_bpm));
    t += "  ·  " + fmt("tip.bpm_alt", buf);
  }
  return t;
}

std::string tip_at(float x, float y) {
  const Layout& l = L();
  std::string tip;
  const int t = tool_at(x, y);
  if (t >= 0) tip = tip_for_cmd(l.tools[static_cast<size_t>(t)].id);
  if (inside(l.new_tab, x, y)) tip = tip_for_cmd(cmd_new);
  for (const gfx::Rect& r : l.tab_close)
    if (inside(r, x, y)) tip = tip_for_cmd(cmd_close);
  if (inside(l.out_button, x, y)) tip = i18n::T("tip.output");
  if (inside(l.in_button, x, y)) tip = i18n::T("tip.input");
  if (inside(l.monitor, x, y)) tip = i18n::T("dev.monitor");
  if (inside(l.time, x, y)) tip = i18n::T("tip.time");
  if (st().has_doc) {
    const int m = marker_at(x, y);
    if (m >= 0) tip = marker_tip(m);
  }
  if (inside(l.bpm, x, y)) tip = bpm_tip();
  if (inside(l.out_meter, x, y)) tip = i18n::T("tip.meter");
  return tip;
}

int bar_hover(float x, float y) {
  const Layout& l = L();
  int code = 0;
  if (inside(l.bpm, x, y)) code = 5;
  else if (inside(l.new_tab, x, y)) code = 4;
  else if (inside(l.out_button, x, y)) code = 1;
  else if (inside(l.in_button, x, y)) code = 2;
  else if (inside(l.monitor, x, y)) code = 3;
  for (size_t i = 0; i < l.tabs.size(); ++i) {
    if (inside(l.tabs[i], x, y)) code = 10 + 2 * static_cast<int>(i);
    if (i < l.tab_close.size() && inside(l.tab_close[i], x, y)) code = 11 + 2 * static_cast<int>(i);
  }
  return code;
}

}  // namespace

bool on_key(int code, int mods) {
  if (wave_dragging() && code != Key::escape) return true;
  redraw();
  if (menu_open()) return menu_key(code, mods);
  if (dialog_open()) {
    if (!dialog_key(code, mods)) in()->queue.push_back({code, mods, ""});
    return true;
  }
  if (w_popup_open()) {
    in()->queue.push_back({code, mods, ""});
    return true;
  }
  if (job_running()) {
    if (code == Key::escape) in()->queue.push_back({code, mods, ""});
    return true;
  }
  if (code == Key::f1 + 9 || code == Key::menu) {
    menu_open_at(0);
    return true;
  }
  int id = cmd_for_key(code, mods);
  if (id) {
    if (id == cmd_select_none && audio::recording()) id = cmd_stop;
    run(id);
    return true;
  }
  return cursor_key(code, mods);
}

void on_text(const std::string& utf8) {
  if (!dialog_open() && !w_popup_open()) return;
  in()->queue.push_back({0, 0, utf8});
  redraw();
}

void on_mouse_down(float x, float y, int button, int mods, int clicks) {
  redraw();
  interaction().tip_since = static_cast<int64_t>(platform::ticks_ms()) + 60000;
  Input* i = in();
  ++i->presses;  // before anything this press opens takes its mark
  if (overlay()) {
    if (menu_open() && !dialog_open() && button == Button::left && menubar_hit(x, y) >= 0) {
      menu_close();
      return;
    }
    i->mx = i->press_x = x;
    i->my = i->press_y = y;
    i->down = i->pressed = true;
    i->clicks = clicks;
    i->button = button == Button::left || button == Button::right ? button : int{Button::other};
    i->mods = mods;
    return;
  }
  const Layout& l = L();
  if (inside(l.menubar, x, y)) {
    const int t = menubar_hit(x, y);
    if (button == Button::left && t >= 0) {
      menu_open_at(t);
      i->mx = x;
      i->my = y;
    }
    return;
  }
  if (tab_press(x, y, button) || bar_press(x, y, button)) return;
  wave_mouse_down(x, y, button, mods, clicks);
}

void on_mouse_up(float x, float y, int button) {
  Input* i = in();
  i->mx = x;
  i->my = y;
  i->down = false;
  i->released = true;
  redraw();
  if (overlay()) return;
  if (interaction().tool_pressed < 0) {
    wave_mouse_up(x, y);
    return;
  }
  const int t = interaction().tool_pressed;
  interaction().tool_pressed = -1;
  const std::vector<Layout::Tool>& tools = L().tools;
  if (button == Button::left && static_cast<size_t>(t) < tools.size() && inside(tools[static_cast<size_t>(t)].rect, x, y))
    run(tools[static_cast<size_t>(t)].id);
}

void on_mouse_move(float x, float y, int mods) {
  Interaction& ia = interaction();
  static int last_title = -1, last = -1;
  Input* i = in();
  i->mx = x;
  i->my = y;
  i->mods = mods;
  if (overlay()) {
    redraw();
    return;
  }
  const int t = tool_at(x, y);
  if (t != ia.tool_hover) {
    ia.tool_hover = t;
    redraw();
  }
  const int title = inside(L().menubar, x, y) ? menubar_hit(x, y) : -1;
  if (title != last_title) {
    last_title = title;
    redraw();
  }
  const std::string tip = tip_at(x, y);
  if (tip != ia.tip) {
    ia.tip = tip;
    ia.tip_since = static_cast<int64_t>(platform::ticks_ms());
    ia.tip_shown = false;
  }
  ia.tip_x = x;
  ia.tip_y = y;
  const int code = bar_hover(x, y);
  if (code != last) {
    last = code;
    redraw();
  }
  wave_mouse_move(x, y, mods);
  if (!st().has_doc) redraw();
}

void on_wheel(float x, float y, float dx, float dy, int mods) {
  if (!overlay()) {
    wave_wheel(x, y, dx, dy, mods);
    return;
  }
  Input* i = in();
  i->mx = x;
  i->my = y;
  i->wheel += dy != 0 ? dy : dx;
  redraw();
}

void on_mouse_leave() {
  interaction().tip.clear();
  interaction().tool_hover = -1;
  in()->mx = in()->my = -1;
  redraw();
}

Cursor cursor_at(float x, float y) {
  if (overlay()) return Cursor::arrow;
  const Layout& l = L();
  const int t = tool_at(x, y);
  if (t >= 0) return cmd_enabled(l.tools[static_cast<size_t>(t)].id) ? Cursor::hand : Cursor::arrow;
  if (inside(l.menubar, x, y)) return menubar_hit(x, y) >= 0 ? Cursor::hand : Cursor::arrow;
  if (inside(l.out_button, x, y) || inside(l.in_button, x, y) || inside(l.monitor, x, y)) return Cursor::hand;
  if (inside(l.bpm, x, y)) return cmd_enabled(cmd_bpm) ? Cursor::hand : Cursor::arrow;
  if (inside(l.tabstrip, x, y)) return Cursor::hand;
  return wave_cursor(x, y);
}

bool wants_text_input() { return g_focus != 0; }

}  // namespace ui
