// View mapping, limits, zoom, scrolling and the wheel of the waveform view.
#include "editor/ui_core_view.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/logger.h"
#include "editor/ui_core.h"
#include "editor/ui_layout.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr double kMinSpp = 1.0 / 64.0;  // at most 64 pixels per frame
constexpr double kWheelZoom = 1.25;
constexpr double kWheelScrollPx = 60;

// Frames of the active document; an empty one counts as 1 frame.
double view_length() {
  const doc::Document* d = D();
  const double len = d->channels.empty() ? 0.0 : static_cast<double>(d->channels[0].size());
  return len > 0 ? len : 1.0;
}

double wave_width() {
  const float w = L().wave.w;
  return w > 1 ? w : 1.0;
}

void scroll_by(double px) {
  State& s = st();
  s.view_start += px * s.samples_per_px;
  if (audio::playing()) s.follow_suspended = true;
  clamp_view();
}

}  // namespace

double x_to_sample(float x) {
  const float dx = x - L().wave.x;
  return static_cast<double>(dx) * st().samples_per_px + st().view_start;
}

float sample_to_x(double frame) {
  return static_cast<float>((frame - st().view_start) / st().samples_per_px + static_cast<double>(L().wave.x));
}

void clamp_view() {
  State& s = st();
  const double len = view_length();
  const double w = wave_width();
  const double upper = 1.0001 * std::max(len / w, kMinSpp);
  if (s.samples_per_px < kMinSpp)
    s.samples_per_px = kMinSpp;
  else if (s.samples_per_px > upper)
    s.samples_per_px = upper;
  if (s.view_start < 0)
    s.view_start = 0;
  else
    s.view_start = std::min(s.view_start, std::max(0.0, len - s.samples_per_px * w));
}

void wave_reset_view() {
  State& s = st();
  s.vzoom = 1;
  s.view_start = 0;
  s.samples_per_px = 1e12;
  clamp_view();
  redraw();
}

void zoom_by(double factor, double anchor) {
  State& s = st();
  const float px = sample_to_x(anchor);
  s.samples_per_px *= factor;
  clamp_view();
  const float dx = px - L().wave.x;
  s.view_start = anchor - static_cast<double>(dx) * s.samples_per_px;
  clamp_view();
}

void zoom_to(int64_t first, int64_t end) {
  if (end <= first) return;
  State& s = st();
  const double span = static_cast<double>(end - first);
  const double w = L().wave.w;
  s.samples_per_px = w > 1 ? 1.04 * span / w : 1.04 * span;
  clamp_view();
  s.view_start = static_cast<double>(first) - 0.02 * span;
  clamp_view();
}

void scroll_to_show(int64_t frame) {
  State& s = st();
  const double span = static_cast<double>(L().wave.w) * s.samples_per_px;
  const double f = static_cast<double>(frame);
  if (f < s.view_start || f > s.view_start + span) {
    s.view_start = f - 0.1 * span;
    clamp_view();
  }
}

void wave_after_edit() {
  doc::Document* d = D();
  const doc::Document::Change change = d->take_changed();
  try {
    active_tab().peaks.update(*d, change);
  } catch (const std::bad_alloc&) {
    // The edit stands. Without a summary the view measures the samples themselves, and the
    // next change rebuilds it.
    active_tab().peaks = peaks::Summary{};
    d->pending = doc::Document::Change{0, 0, true, true};
    logger::error("Waveform summary: out of memory after an edit");
  }
  clamp_view();
  redraw();
}

bool wave_wheel(float x, float y, float dx, float dy, int mods) {
  if (!st().has_doc) return false;
  const Layout& l = L();
  const bool ctrl = (mods & Mod::ctrl) != 0, shift = (mods & Mod::shift) != 0;
  if (inside(l.wave, x, y) || inside(l.marker_strip, x, y)) {
    if (dx != 0) {
      scroll_by(dx * kWheelScrollPx);
    } else if (ctrl) {
      State& s = st();
      s.vzoom = std::clamp(s.vzoom * (dy > 0 ? 1.25f : 0.8f), 1.0f, 64.0f);
      redraw();
    } else if (shift) {
      scroll_by(-dy * kWheelScrollPx);
    } else {
      zoom_by(std::pow(kWheelZoom, static_cast<double>(-dy)), x_to_sample(x));
    }
    return true;
  }
  if (inside(l.ruler, x, y) || inside(l.scrollbar, x, y)) {
    scroll_by((dx != 0 ? dx : -dy) * kWheelScrollPx);
    return true;
  }
  return false;
}

}  // namespace ui
