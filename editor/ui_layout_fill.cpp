// The window layout: every rectangle of the editor window from the logical window size.
#include <algorithm>
#include <numeric>

#include "editor/ui_core_cmd.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "editor/ui_core_view.h"
#include "editor/ui_layout.h"
#include "settings/i18n.h"
#include "toolkit/ui_draw.h"

namespace ui {

namespace {

void layout_tabs(Layout& l, float w) {
  const State& s = st();
  const size_t n = s.tabs.size();
  std::vector<float> widths(n);
  for (size_t i = 0; i < n; ++i) widths[i] = std::clamp(run_width(tab_label(i), 12, false) + 58, 120.0f, 240.0f);
  const float room = w - 46;
  auto total = [&] { return std::accumulate(widths.begin(), widths.end(), 0.0f, [](float t, float x) { return t + x + 4; }); };
  float sum = total();
  if (sum > room && n > 0) {
    const float cap = std::max(room / static_cast<float>(n) - 4, 72.0f);
    for (float& x : widths) x = std::min(x, cap);
    sum = total();
  }
  float offset = 0;
  const size_t a = static_cast<size_t>(std::clamp(s.active, 0, static_cast<int>(n) - 1));
  if (sum > room && n > 0) {
    float pa = 8;
    for (size_t j = 0; j < a; ++j) pa += widths[j] + 4;
    offset = std::max(std::min(8 + room - pa - widths[a], 0.0f), room - sum);
  }
  l.tabs.clear();
  l.tab_close.clear();
  float x = 8 + offset;
  for (size_t i = 0; i < n; ++i) {
    l.tabs.push_back({x, 93, widths[i], 27});
    l.tab_close.push_back({x + widths[i] - 24, 97.5f, 18, 18});
    x += widths[i] + 4;
  }
  l.new_tab = {std::min(x + 2, w - 30), 94, 24, 24};
}

void layout_lanes(Layout& l) {
  l.lanes.clear();
  const State& s = st();
  if (!s.has_doc) {
    l.lanes.push_back(l.wave);
    return;
  }
  const int n = std::max<int>(1, static_cast<int>(D()->channels.size()));
  const float h = (l.wave.h - static_cast<float>(n - 1) * 6) / static_cast<float>(n);
  for (int i = 0; i < n; ++i) l.lanes.push_back({l.wave.x, l.wave.y + static_cast<float>(i) * (h + 6), l.wave.w, h});
}

void layout_toolbar(Layout& l, float w, float z) {
  int seps = 0;
  for (size_t i = 1; i < kTools.size(); ++i) seps += kTools[i].gap ? 1 : 0;
  const float b = std::clamp((w - z - 178 - 10 * static_cast<float>(seps)) / 25 - 4, 28.0f, 38.0f);
  l.tools.clear();
  float x = 10;
  const float y = 30 + (60 - b) / 2;
  for (size_t i = 0; i < kTools.size(); ++i) {
    if (x + b > w - z - 158) break;
    l.tools.push_back({{x, y, b, b}, kTools[i].id});
    x += b + 4;
    if (i + 1 < kTools.size() && kTools[i + 1].gap) x += 10;
  }
}

}  // namespace

std::string tab_label(size_t i) {
  const State& s = st();
  const Tab& tab = *s.tabs[i];
  const bool shows = static_cast<int>(i) == s.active ? s.has_doc : tab.has_doc;
  if (shows && tab.document)
    return tab.document->name.empty() ? i18n::T("doc.untitled") : name_text(tab.document->name);
  if (!tab.pending_path.empty()) return name_text(file_part(tab.pending_path));
  return i18n::T("tab.empty");
}

void layout(float w, float h) {
  Layout& l = L();
  l.menubar = {0, 0, w, 30};
  l.toolbar = {0, 30, w, 60};
  l.tabstrip = {0, 90, w, 30};
  layout_tabs(l, w);
  const float g = w - 162;
  l.ruler = {54, 126, g, 44};
  l.marker_strip = {54, 178, g, 38};
  l.wave = {54, 218, g, h - 308};
  l.scrollbar = {54, h - 84, g, 14};
  l.statusbar = {0, h - 28, w, 28};
  l.meter = {w - 98, 126, 92, h - 196};
  l.gutter = {0, 218, 52, h - 308};
  l.devbar = {0, h - 64, w, 36};
  const float hw = std::min((w - 30) / 2, 560.0f);
  const float bw = std::max(hw - 210, 160.0f);
  l.out_button = {44, h - 59, bw, 26};
  l.out_meter = {bw + 54, h - 56, 140, 20};
  l.in_button = {hw + 74, h - 59, bw, 26};
  l.in_meter = {hw + 84 + bw, h - 56, 140, 20};
  l.monitor = {hw + 232 + bw, h - 59, 26, 26};
  layout_lanes(l);
  const float z = std::clamp(0.17f * w, 180.0f, 260.0f);
  layout_toolbar(l, w, z);
  l.time = {w - z - 10, 37, z, 46};
  l.bpm = {w - z - 146, 37, 124, 46};
  clamp_view();
}

}  // namespace ui
