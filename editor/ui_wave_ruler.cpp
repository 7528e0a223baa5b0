// The time ruler of the live view: ticks and time labels in the marker strip, grid lines in the
// lanes, the marker flags and the scroll-bar thumb.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/untrusted.h"
#include "editor/ui_core.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_markers.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_view.h"
#include "editor/ui_layout.h"
#include "editor/ui_wave.h"
#include "settings/theme.h"

namespace ui {
namespace {

// Must stay in ascending order, because nice_step returns the first entry that is not below the
// request.
constexpr std::array<double, 28> kSteps = {0.0001, 0.0002, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1,
                                           0.2,    0.5,    1,      2,     5,     10,    15,   30,   60,   120,
                                           300,    600,    900,    1800,  3600,  7200,  18000, 36000};
// Widest marker label in pixels, number included; markers adds another 14 for the flag's padding.
constexpr float kLabelMax = 136;

// Ticks are numbered from time zero in steps of a fifth of the major interval, so every fifth
// index is a major tick wherever the view starts. Each time is index times step rather than a
// running sum, which keeps rounding errors from building up along a long file.
void ticks(LiveView* v, double rate, double major) {
  const State& s = st();
  const Layout& l = L();
  const double minor = major / 5;
  const float sb = l.marker_strip.y + l.marker_strip.h;
  const uint32_t dim = C()->text_dim, minor_col = theme::with_alpha(dim, 0.5f);
  // Rounding outwards keeps a tick at either edge from being missed; the overshoot is dropped by
  // the range test in the loop. The clamp to zero keeps out negative times.
  const auto i0 = static_cast<int64_t>(std::max(0.0, std::floor(s.view_start / rate / minor)));
  const auto i1 = static_cast<int64_t>(std::ceil((l.wave.w * s.samples_per_px + s.view_start) / rate / minor));
  for (int64_t i = i0; i <= i1; ++i) {
    const double t = static_cast<double>(i) * minor;
    const float x = sample_to_x(rate * t);
    if (x < l.wave.x || x > l.wave.x + l.wave.w) continue;
    if (i % 5 != 0) {
      v->lines.push_back({x, sb - 5, x, sb, minor_col, 1});
      continue;
    }
    v->lines.push_back({x, sb - 10, x, sb, dim, 1});
    for (const gfx::Rect& r : l.lanes) v->lines.push_back({x, r.y + 2, x, r.y + r.h - 2, 0x10ffffffu, 1});
    // A label needs more than 40 px between its left end and the wave's right edge, otherwise only
    // the tick is drawn.
    if (l.wave.x + l.wave.w - 40 > x + 4)
      v->texts.push_back(make_run(ruler_label(t, major), 10.5f, x + 4, l.marker_strip.y + 1, 15, dim,
                                  gfx::Align::left, 0, false));
  }
}

// The number shown is the index plus one. A name that is too wide loses characters from its end
// until it fits together with the ellipsis; if even that is too wide, the loop stops at an empty
// name and the number and ellipsis remain.
std::string marker_label(size_t i, const std::string& name) {
  const std::string number = std::to_string(i + 1);
  if (name.empty()) return number;
  // Measured without the isolates (they take no room); the name is cut before it is isolated so
  // that its closing isolate stays.
  std::string shown = untrusted::visible(name);
  if (run_width(number + "  " + shown, 10.5f, true) <= kLabelMax)
    return number + "  " + name_text(shown);
  while (!shown.empty() && run_width(number + "  " + shown + "…", 10.5f, true) > kLabelMax) {
    // Removes one whole UTF-8 character: bytes of the form 10xxxxxx continue a character, so the
    // cut moves back to its lead byte. For "aé" (61 C3 A9) the cut goes from 2 to 1 and leaves
    // "a".
    size_t cut = shown.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xc0) == 0x80) --cut;
    shown.resize(cut);
  }
  return number + "  " + name_text(shown + "…");
}

void markers(LiveView* v) {
  const Interaction& ia = interaction();
  const Layout& l = L();
  const doc::Document* d = D();
  // During a marker drag the dragged marker stays highlighted, even if the pointer has left it or
  // is over another.
  const int hovered = ia.drag == WaveDrag::drag_marker ? ia.marker : marker_at(ia.mouse_x, ia.mouse_y);
  const float sb = l.marker_strip.y + l.marker_strip.h, f = sb - 20;
  // Without lanes the bottom equals the strip's lower edge, so the two glow bands get zero height
  // and the stem covers just the 20 px of the flag.
  const float b = l.lanes.empty() ? sb : l.lanes.back().y + l.lanes.back().h;
  for (size_t i = 0; i < d->markers.size(); ++i) {
    const float x = sample_to_x(static_cast<double>(d->markers[i].position));
    if (x < l.wave.x - 1 || x > l.wave.x + l.wave.w + 1) continue;
    const bool hot = static_cast<int>(i) == hovered;
    const uint32_t c = hot ? 0xffffe07au : 0xffffc53du;
    v->fills.push_back({{x - 4, sb, 8, b - sb}, theme::with_alpha(c, hot ? 0.14f : 0.08f)});
    v->fills.push_back({{x - 1.5f, sb, 3, b - sb}, theme::with_alpha(c, hot ? 0.35f : 0.22f)});
    v->fills.push_back({{x - 0.75f, f, 1.5f, b - f}, c});
    const std::string label = marker_label(i, d->markers[i].name);
    // The 14 is 7 px of padding on each side; the text starts at x + 7.
    const float w = 14 + run_width(label, 10.5f, true);
    v->fills.push_back({{x + 1, f + 2, w, 16}, 0x60000000u});
    v->fills.push_back({{x, f, w, 16}, c});
    v->fills.push_back({{x, f, w, 1.5f}, 0x90ffffffu});
    v->fills.push_back({{x, f + 15, w, 1}, 0x40000000u});
    // Three bars of 6, 4 and 2 px form a stepped point below the flag, centred on the marker
    // position.
    v->fills.push_back({{x - 3, f + 16, 6, 1.6f}, c});
    v->fills.push_back({{x - 2, f + 17.6f, 4, 1.6f}, c});
    v->fills.push_back({{x - 1, f + 19.2f, 2, 1.6f}, c});
    v->texts.push_back(make_run(label, 10.5f, x + 7, f, 16, 0xff241800u, gfx::Align::left, 0, true));
  }
}

// Also stores the thumb rectangle in the shared layout, and the hover test below depends on that
// having been done first.
void thumb(LiveView* v) {
  const Interaction& ia = interaction();
  Layout& l = L();
  const State& s = st();
  // At least 1, so an empty document does not divide by zero.
  const double len = std::max<double>(1, static_cast<double>(frames_of(*D())));
  const double visible = l.wave.w * s.samples_per_px;
  const gfx::Rect& bar = l.scrollbar;
  // The width is the visible share of the file, but not under 24 px so that it can still be
  // grabbed: with 1 % visible on an 800 px bar, 8 px becomes 24.
  const float w = std::max(24.0f, visible / len < 1 ? static_cast<float>(visible / len) * bar.w : bar.w);
  // Position is a fraction of the scrollable range and is applied to the free travel (bar width
  // minus thumb width). The thumb therefore reaches the right end exactly at the last view
  // position, even when its width was raised to the minimum.
  const double pos = len > visible ? s.view_start / (len - visible) : 0;
  l.thumb = {bar.x + static_cast<float>(pos) * (bar.w - w), bar.y + 2, w, bar.h - 4};
  const bool hot = ia.drag == WaveDrag::drag_thumb ||
                   (ia.mouse_x >= l.thumb.x && ia.mouse_x <= l.thumb.x + l.thumb.w && ia.mouse_y >= l.thumb.y &&
                    ia.mouse_y <= l.thumb.y + l.thumb.h);
  v->fills.push_back({l.thumb, hot ? theme::with_alpha(C()->accent, 0.85f) : C()->text_dim});
}

}  // namespace

// For example 0.229 s gives 0.5; anything above 36000 s gets one day.
double nice_step(double seconds) {
  for (double k : kSteps)
    if (k >= seconds) return k;
  return 86400;
}

// The precision follows the tick spacing, so neighbouring labels differ. The width counts two
// integer digits, the point and the decimals: 65.25 s at a spacing of 0.05 gives "1:05.25", and
// 3725 s at 5 gives "1:02:05".
std::string ruler_label(double t, double major) {
  const auto hours = static_cast<int>(t / 3600);
  const auto minutes = static_cast<int>(std::fmod(t, 3600) / 60);
  const double seconds = std::fmod(t, 60);
  int digits = 4, width = 7;
  if (major >= 1) digits = 0, width = 2;
  else if (major >= 0.1) digits = 1, width = 4;
  else if (major >= 0.01) digits = 2, width = 5;
  else if (major >= 0.001) digits = 3, width = 6;
  char buf[48];
  if (hours > 0)
    std::snprintf(buf, sizeof buf, "%d:%02d:%0*.*f", hours, minutes, width, digits, seconds);
  else
    std::snprintf(buf, sizeof buf, "%d:%0*.*f", minutes, width, digits, seconds);
  return buf;
}

void ruler_live(LiveView* v) {
  const double rate = std::max(D()->rate, 1);
  // Asks for major ticks at least 110 px apart. At 48000 Hz and 100 samples per pixel that is
  // 0.229 s, which becomes 0.5 s or 240 px.
  ticks(v, rate, nice_step(st().samples_per_px / rate * 110));
  markers(v);
  thumb(v);
}

}  // namespace ui
