// The waveform view's mouse interaction: presses, drags and releases over the wave area, the
// marker strip, the overview and the scroll bar, the welcome page's buttons, the pointer shape
// and the auto-scroll of a selection drag beyond the wave area.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_markers.h"
#include "editor/ui_core_transport.h"
#include "editor/ui_core_view.h"
#include "editor/ui_layout.h"
#include "editor/ui_menu.h"
#include "editor/ui_services.h"
#include "editor/ui_wave.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

float g_press_x = 0;
bool g_moved = false;
int64_t g_anchor = 0;
int g_mask_drag = 3;
float g_thumb_dx = 0;

int full_mask() { return D()->channels.size() >= 2 ? 3 : 1; }

void set_sel(int64_t a, int64_t b, int mask) {
  doc::Selection& s = D()->selection;
  s.start = std::min(a, b);
  s.end = std::max(a, b);
  s.mask = mask;
}

// Cursor placements from the strip, a marker or a handle also drop a paused position.
void place_cursor(int64_t f) {
  set_sel(f, f, full_mask());
  st().paused_pos = -1;
}

bool welcome_press(float x, float y, int button) {
  if (button != Button::left) return false;
  const Layout& l = L();
  if (inside(l.welcome_open, x, y)) return run(cmd_open), true;
  if (inside(l.welcome_new, x, y)) return run(cmd_new), true;
  if (inside(l.welcome_record, x, y)) return run(cmd_record), true;
  for (size_t i = 0; i < l.recent.size(); ++i)
    if (inside(l.recent[i], x, y)) return run(cmd_recent_0 + static_cast<int>(i)), true;
  return false;
}

bool right_press(float x, float y) {
  const Layout& l = L();
  if (!inside(l.wave, x, y)) return false;
  const State& s = st();
  const int64_t len = frames_of(*D());
  const int64_t f = std::llround((x - l.wave.x) * s.samples_per_px + s.view_start);
  const doc::Selection& sel = D()->selection;
  if (sel.start == sel.end || f < sel.start || f > sel.end) set_sel(std::clamp<int64_t>(f, 0, len), std::clamp<int64_t>(f, 0, len), full_mask());
  menu_context(x, y);
  return true;
}

bool scrollbar_press(float x) {
  const Layout& l = L();
  if (x >= l.thumb.x && x < l.thumb.x + l.thumb.w) {
    interaction().drag = WaveDrag::drag_thumb;
    g_thumb_dx = x - l.thumb.x;
    return true;
  }
  State& s = st();
  const double page = 0.9 * l.wave.w * s.samples_per_px;
  s.view_start += x < l.thumb.x ? -page : page;
  clamp_view();
  return true;
}

bool strip_press(float x, float y, int mods, int clicks) {
  const int m = marker_at(x, y);
  if (m < 0) {
    interaction().drag = WaveDrag::drag_strip_cursor;
    place_cursor(snap_pos(x, y, mods));
    if (audio::playing()) restart_play_here();
  } else if (clicks < 2) {
    interaction().drag = WaveDrag::drag_marker;
    marker_move_begin(m);
    place_cursor(D()->markers[static_cast<size_t>(m)].position);
  } else {
    open_marker_rename(m);
  }
  return true;
}

void wave_press(float x, float y, int mods, int clicks) {
  doc::Document* d = D();
  doc::Selection& sel = d->selection;
  const int64_t len = frames_of(*d), p = snap_pos(x, y, mods);
  if (clicks > 1) {
    int mask = d->channels.size() >= 2 ? (mask_at(y) & 3) : 1;
    if (mask == 0) mask = full_mask();
    set_sel(0, len, mask);
    interaction().drag = WaveDrag::drag_none;
    return;
  }
  const bool empty = sel.start == sel.end;
  if (mods & Mod::shift) {
    interaction().drag = WaveDrag::drag_select;
    g_anchor = std::llabs(p - sel.start) <= std::llabs(p - sel.end) ? sel.end : sel.start;
    g_mask_drag = sel.mask;
    set_sel(p, g_anchor, g_mask_drag);
  } else if (!empty && std::fabs(x - sample_to_x(static_cast<double>(sel.start))) <= 5) {
    interaction().drag = WaveDrag::drag_sel_start;
    g_anchor = sel.end;
  } else if (!empty && std::fabs(x - sample_to_x(static_cast<double>(sel.end))) <= 5) {
    interaction().drag = WaveDrag::drag_sel_end;
    g_anchor = sel.start;
  } else {
    g_anchor = p;
    g_mask_drag = d->channels.size() >= 2 ? mask_at(y) : 1;
    set_sel(p, p, g_mask_drag);
    interaction().drag = WaveDrag::drag_select;
  }
}

}  // namespace

int mask_at(float y) {
  const std::vector<gfx::Rect>& lanes = L().lanes;
  if (lanes.size() < 2) return 1;
  const gfx::Rect& a = lanes[0];
  const gfx::Rect& b = lanes[1];
  if (inside(a, a.x + 1, y) && y < a.y + 0.25f * a.h) return 1;
  if (inside(b, b.x + 1, y)) return y > b.y + 0.75f * b.h ? 2 : 3;
  return 3;
}

bool cursor_handle_at(float x, float y) {
  if (!st().has_doc) return false;
  const doc::Selection& sel = D()->selection;
  if (sel.start != sel.end) return false;
  const Layout& l = L();
  const float cx = sample_to_x(static_cast<double>(sel.start));
  if (cx < l.wave.x - 1 || cx > l.wave.x + l.wave.w + 1 || std::fabs(x - cx) > 13) return false;
  const float top = l.marker_strip.y + l.marker_strip.h - 14;
  const float bottom = l.lanes.empty() ? l.wave.y + l.wave.h : l.lanes.back().y + l.lanes.back().h;
  return (y >= top - 3 && y <= top + 16) || (y >= bottom - 16 && y <= bottom + 3);
}

bool wave_mouse_down(float x, float y, int button, int mods, int clicks) {
  interaction().mouse_x = x;
  interaction().mouse_y = y;
  if (!st().has_doc) return welcome_press(x, y, button);
  g_moved = false;
  g_press_x = x;
  if (button == Button::right) return right_press(x, y);
  if (button != Button::left) return false;
  const Layout& l = L();
  if (inside(l.ruler, x, y)) {
    interaction().drag = WaveDrag::drag_overview;
    wave_mouse_move(x, y, mods);
    return true;
  }
  if (inside(l.scrollbar, x, y)) return scrollbar_press(x);
  const bool on_marker = inside(l.marker_strip, x, y) && marker_at(x, y) >= 0;
  if (D()->selection.start == D()->selection.end && cursor_handle_at(x, y) && !on_marker) {
    interaction().drag = WaveDrag::drag_cursor_handle;
    return true;
  }
  if (inside(l.marker_strip, x, y)) return strip_press(x, y, mods, clicks);
  if (!inside(l.wave, x, y)) return false;
  wave_press(x, y, mods, clicks);
  return true;
}

void wave_mouse_move(float x, float y, int mods) {
  interaction().mouse_x = x;
  interaction().mouse_y = y;
  if (std::fabs(x - g_press_x) > 2) g_moved = true;
  if (!st().has_doc) return;
  State& s = st();
  const Layout& l = L();
  const auto len = static_cast<double>(frames_of(*D()));
  const double visible = l.wave.w * s.samples_per_px;
  switch (interaction().drag) {
    case WaveDrag::drag_overview: {
      const double f = std::clamp(static_cast<double>((x - l.ruler.x - 4) / (l.ruler.w - 8)), 0.0, 1.0);
      s.view_start = len * f - visible * 0.5;
      clamp_view();
      break;
    }
    case WaveDrag::drag_thumb: {
      double dd = x - g_thumb_dx - l.scrollbar.x;
      const double travel = l.scrollbar.w - l.thumb.w;
      if (travel > 1) dd /= travel;
      s.view_start = std::max(len - visible, 0.0) * std::clamp(dd, 0.0, 1.0);
      clamp_view();
      break;
    }
    case WaveDrag::drag_select:
    case WaveDrag::drag_sel_start:
    case WaveDrag::drag_sel_end: {
      const int64_t p = snap_pos(x, -1e9f, mods);
      set_sel(p, g_anchor, interaction().drag == WaveDrag::drag_select ? g_mask_drag : D()->selection.mask);
      break;
    }
    case WaveDrag::drag_strip_cursor:
    case WaveDrag::drag_cursor_handle: place_cursor(snap_pos(x, -1e9f, mods)); break;
    case WaveDrag::drag_marker: marker_move_to(x); break;
    case WaveDrag::drag_none: break;
  }
}

void wave_mouse_up(float, float) {
  const WaveDrag kind = interaction().drag;
  interaction().drag = WaveDrag::drag_none;
  const bool playing = audio::playing();
  switch (kind) {
    case WaveDrag::drag_marker: marker_move_end(g_moved); break;
    case WaveDrag::drag_select:
      if (!g_moved && playing) restart_play_here();
      break;
    case WaveDrag::drag_strip_cursor:
      if (playing) restart_play_here();
      break;
    case WaveDrag::drag_cursor_handle:
      if (g_moved && playing) restart_play_here();
      break;
    default: break;
  }
}

bool wave_dragging() { return interaction().drag != WaveDrag::drag_none; }

bool wave_autoscroll() {
  const Interaction& ia = interaction();
  if (ia.drag != WaveDrag::drag_select && ia.drag != WaveDrag::drag_sel_start && ia.drag != WaveDrag::drag_sel_end)
    return false;
  const gfx::Rect& w = L().wave;
  float d = 0;
  if (ia.mouse_x < w.x) d = ia.mouse_x - w.x;
  else if (ia.mouse_x > w.x + w.w) d = ia.mouse_x - (w.x + w.w);
  if (d == 0) return false;
  st().view_start += d * 0.5 * st().samples_per_px;
  clamp_view();
  wave_mouse_move(ia.mouse_x, ia.mouse_y, 0);
  return true;
}

Cursor wave_cursor(float x, float y) {
  const Layout& l = L();
  if (!st().has_doc) {
    bool hot = inside(l.welcome_open, x, y) || inside(l.welcome_new, x, y) || inside(l.welcome_record, x, y);
    for (const gfx::Rect& r : l.recent) hot = hot || inside(r, x, y);
    return hot ? Cursor::hand : Cursor::arrow;
  }
  const doc::Selection& sel = D()->selection;
  if (sel.start == sel.end && cursor_handle_at(x, y)) return Cursor::resize_we;
  if (inside(l.wave, x, y)) {
    if (sel.start == sel.end) return Cursor::ibeam;
    const bool edge = std::fabs(x - sample_to_x(static_cast<double>(sel.start))) <= 5 ||
                      std::fabs(x - sample_to_x(static_cast<double>(sel.end))) <= 5;
    return edge ? Cursor::resize_we : Cursor::ibeam;
  }
  if (marker_at(x, y) >= 0) return Cursor::resize_we;
  if (inside(l.ruler, x, y) || inside(l.scrollbar, x, y) || inside(l.marker_strip, x, y)) return Cursor::hand;
  return Cursor::arrow;
}

}  // namespace ui
