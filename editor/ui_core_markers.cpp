// Marker and bass-drum mark hits, marker bounds, the marker move and snapping.
#include "editor/ui_core_markers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>

#include "editor/ui_core.h"
#include "editor/ui_core_edit.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_transport.h"
#include "editor/ui_core_view.h"
#include "editor/ui_layout.h"
#include "settings/settings.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr float kFlagWidth = 16;
constexpr float kMarkerReach = 7;
constexpr float kKickReach = 6;

int64_t doc_length() {
  const doc::Document* d = D();
  return d->channels.empty() ? 0 : static_cast<int64_t>(d->channels[0].size());
}

// The frame under x without snapping, within the document.
int64_t frame_at(float x) {
  const double f = static_cast<double>(x - L().wave.x) * st().samples_per_px + st().view_start;
  return std::clamp<int64_t>(std::llround(f), 0, doc_length());
}

bool in_strip(float y) {
  const gfx::Rect& r = L().marker_strip;
  return y >= r.y && y <= r.y + r.h;
}

bool in_kick_band(float y) {
  for (const gfx::Rect& lane : L().lanes) {
    const float h = kick_mark_h(lane);
    if ((y >= lane.y && y <= lane.y + h) || (y >= lane.y + lane.h - h && y <= lane.y + lane.h)) return true;
  }
  return false;
}

void cursor_to(int64_t pos) {
  doc::Document* d = D();
  d->selection = doc::Selection{pos, pos, d->channels.size() < 2 ? 1 : 3};
  st().paused_pos = -1;
}

int snap_mode() { return st().settings ? st().settings->snap : 0; }

int64_t snap_to_kick(const std::vector<int64_t>& kicks, int64_t pos) {
  if (kicks.empty()) return pos;
  const auto f = std::lower_bound(kicks.begin(), kicks.end(), pos);
  if (f == kicks.end()) return kicks.back();
  if (f == kicks.begin()) return *f;
  const int64_t g = *(f - 1);
  return pos - g < *f - pos ? g : *f;
}

int64_t snap_to_grid(const Tab& tab, int rate, int mode, int64_t pos) {
  const std::vector<int64_t>& beats = tab.beats;
  double i0 = 0, j0 = 0;
  if (beats.size() >= 2 && beats.front() <= pos && pos < beats.back()) {
    const auto j = std::upper_bound(beats.begin(), beats.end(), pos);
    i0 = static_cast<double>(*(j - 1));
    j0 = static_cast<double>(*j);
  } else {
    const double beat = static_cast<double>(rate) * 60.0 / static_cast<double>(tab.bpm);
    double anchor = 0;
    if (beats.size() == 1)
      anchor = static_cast<double>(beats[0]);
    else if (!beats.empty())
      anchor = static_cast<double>(pos < beats.front() ? beats.front() : beats.back());
    i0 = std::floor((static_cast<double>(pos) - anchor) / beat) * beat + anchor;
    j0 = i0 + beat;
  }
  const double step = (j0 - i0) / static_cast<double>(1 << (std::min(mode, 6) - 2));
  return std::llround(std::round((static_cast<double>(pos) - i0) / step) * step + i0);
}

}  // namespace

bool tempo_current() {
  const Tab& tab = active_tab();
  return tab.bpm > 0 && tab.bpm_revision == D()->revision;
}

int marker_at(float x, float y) {
  if (!st().has_doc || !in_strip(y)) return -1;
  const std::vector<codec::Marker>& markers = D()->markers;
  int best = -1;
  float best_d = kMarkerReach;
  for (size_t i = 0; i < markers.size(); ++i) {
    const float mx = sample_to_x(static_cast<double>(markers[i].position));
    const float d = (mx <= x && x <= mx + kFlagWidth) ? 0.0f : std::fabs(x - mx);
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

void marker_bounds(int64_t pos, int64_t* before, int64_t* after) {
  *before = 0;
  *after = doc_length();
  for (const codec::Marker& m : D()->markers) {
    if (m.position <= pos) *before = m.position;
    if (m.position > pos) {
      *after = m.position;
      break;
    }
  }
}

int nearest_marker(int64_t frame) {
  const std::vector<codec::Marker>& markers = D()->markers;
  int best = -1;
  for (size_t i = 0; i < markers.size(); ++i) {
    const int64_t d = std::llabs(markers[i].position - frame);
    if (best < 0 || d < std::llabs(markers[static_cast<size_t>(best)].position - frame)) best = static_cast<int>(i);
  }
  return best;
}

float kick_mark_h(const gfx::Rect& lane) { return std::clamp(0.14f * lane.h, 8.0f, 36.0f); }

int64_t kick_at(float x, float y) {
  if (!st().has_doc || !st().settings || !st().settings->show_kicks) return -1;
  if (!in_strip(y) && !in_kick_band(y)) return -1;
  const std::vector<int64_t>& kicks = active_tab().kicks;
  if (!tempo_current() || kicks.empty()) return -1;
  const double f0 = static_cast<double>(x - L().wave.x) * st().samples_per_px + st().view_start;
  const int64_t f = std::llround(f0);
  const auto after = std::lower_bound(kicks.begin(), kicks.end(), f);
  int64_t found = -1;
  float found_d = kKickReach;
  // The earlier candidate first, so that a tie keeps it.
  for (auto it : {after == kicks.begin() ? kicks.end() : after - 1, after}) {
    if (it == kicks.end()) continue;
    const float d = std::fabs(sample_to_x(static_cast<double>(*it)) - x);
    if (d <= kKickReach && (found < 0 || d < found_d)) {
      found = *it;
      found_d = d;
    }
  }
  return found;
}

int64_t snap_pos(float x, float y, int mods) {
  const int64_t len = doc_length();
  const int64_t pos = frame_at(x);
  if (mods & Mod::alt) return pos;
  const int64_t k = kick_at(x, y);
  if (k >= 0) return std::min(k, len);
  const int mode = snap_mode();
  if (mode <= 0 || !tempo_current()) return pos;
  const Tab& tab = active_tab();
  const int64_t snapped = mode == 1 ? snap_to_kick(tab.kicks, pos) : snap_to_grid(tab, D()->rate, mode, pos);
  return std::clamp<int64_t>(snapped, 0, len);
}

void marker_move_begin(int index) {
  Interaction& ia = interaction();
  ia.marker = index;
  ia.marker_orig = D()->markers;
  if (index >= 0 && index < static_cast<int>(ia.marker_orig.size())) cursor_to(ia.marker_orig[static_cast<size_t>(index)].position);
}

void marker_move_to(float x) {
  const Interaction& ia = interaction();
  doc::Document* d = D();
  if (ia.marker < 0 || ia.marker >= static_cast<int>(d->markers.size())) return;
  const int64_t f = frame_at(x);
  {
    std::unique_lock lock(d->lock);
    d->markers[static_cast<size_t>(ia.marker)].position = f;
  }
  cursor_to(f);
}

void marker_move_end(bool moved) {
  Interaction& ia = interaction();
  doc::Document* d = D();
  if (moved && ia.marker >= 0) {
    std::vector<codec::Marker> moved_list = d->markers;
    {
      std::unique_lock lock(d->lock);
      d->markers = ia.marker_orig;
    }
    try {
      d->set_markers(std::move(moved_list), "op.marker_move");
    } catch (const std::bad_alloc&) {
      edit_failed();  // the list is back as it was before the move
    }
  } else if (!moved && audio::playing()) {
    restart_play_here();
  }
  ia.marker = -1;
  redraw();
}

}  // namespace ui
