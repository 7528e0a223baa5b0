// The waveform lanes of the live view and the overlays that move with the view: cached lanes,
// beat and bass-drum marks, cursor, selection, overview window, playhead, recording line and the
// channel hint at the mouse.
#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "core/logger.h"
#include "editor/ui_core.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_markers.h"
#include "editor/ui_core_view.h"
#include "editor/ui_dialog.h"
#include "editor/ui_layout.h"
#include "editor/ui_menu.h"
#include "editor/ui_wave.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "sound/audio_pulse.h"

namespace ui {
namespace {

struct LaneCache {
  double view_start = -1;
  double samples_per_px = 0;
  float vzoom = 0;
  float pixel_scale = 0;
  int64_t revision = -1;
  const doc::Document* document = nullptr;
  std::vector<gfx::Rect> rects;
  bool dark = true;
  std::vector<WaveLane> lanes;
};

LaneCache g_lane_cache;

bool same_rects(const std::vector<gfx::Rect>& a, const std::vector<gfx::Rect>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].w != b[i].w || a[i].h != b[i].h) return false;
  return true;
}

bool cache_valid(const doc::Document* d) {
  const State& s = st();
  const LaneCache& c = g_lane_cache;
  return c.view_start == s.view_start && c.samples_per_px == s.samples_per_px && c.vzoom == s.vzoom &&
         c.pixel_scale == s.pixel_scale && c.revision == static_cast<int64_t>(d->revision) && c.document == d &&
         same_rects(c.rects, L().lanes) && c.dark == theme::dark();
}

// Everything one lane build reads, copied so that the second thread touches no shared state.
struct LaneJob {
  const doc::Document* document;
  const peaks::Summary* summary;
  double view_start, spp;
  float vzoom, step;
};

void fill_lane(const LaneJob& j, const gfx::Rect& r, int row, uint32_t color, WaveLane* lane) {
  lane->rect = r;
  lane->x0 = r.x;
  lane->step = j.step;
  lane->color = color;
  // Below the layout's minimum the lanes' width or height goes negative: nothing to show then.
  if (!gfx::has_area(r)) return;
  const float c = r.y + r.h / 2, a = r.h / 2 - 2, z = j.vzoom;
  auto clampy = [&](float y) { return y < r.y + 1 ? r.y + 1 : std::min(y, r.y + r.h - 1); };
  const doc::Document& d = *j.document;
  const int64_t len = frames_of(d);
  const double px = static_cast<double>(j.step) * j.spp;
  if (px >= 1) {
    const auto count = static_cast<size_t>(r.w / j.step);
    for (auto* v : {&lane->top, &lane->bottom, &lane->rms_top, &lane->rms_bottom}) v->reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const double pos = static_cast<double>(i) * px + j.view_start;
      const auto first = static_cast<int64_t>(std::floor(pos));
      const auto last = static_cast<int64_t>(std::floor(pos + px));
      if (first >= len) break;
      const peaks::ColumnLevels lv = j.summary->column(d, row, first, std::max(first + 1, last));
      lane->top.push_back(clampy(c - lv.max * z * a));
      lane->bottom.push_back(clampy(c - lv.min * z * a));
      lane->rms_top.push_back(clampy(c - lv.rms * z * a));
      lane->rms_bottom.push_back(clampy(c + lv.rms * z * a));
    }
    return;
  }
  const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(j.view_start)) - 1);
  const int64_t end = std::min<int64_t>(len, static_cast<int64_t>(std::ceil(r.w * j.spp + j.view_start)) + 2);
  if (end <= first) return;
  lane->points.reserve(static_cast<size_t>(2 * (end - first)));
  const std::vector<float>& ch = d.channels[static_cast<size_t>(row)];
  for (int64_t f = first; f < end; ++f) {
    lane->points.push_back(r.x + static_cast<float>((static_cast<double>(f) - j.view_start) / j.spp));
    lane->points.push_back(clampy(c - ch[static_cast<size_t>(f)] * z * a));
  }
}

}  // namespace

void build_lanes(std::vector<WaveLane>* lanes, bool force_inline) {
  const doc::Document* d = D();
  const State& s = st();
  const Layout& l = L();
  const size_t n = std::min(l.lanes.size(), d->channels.size());
  lanes->assign(n, WaveLane{});
  if (n == 0) return;
  const LaneJob job{d, &active_tab().peaks, s.view_start, s.samples_per_px, s.vzoom,
                    1.0f / std::max(s.pixel_scale, 0.01f)};
  const uint32_t c0 = channel_color(0, d->channels.size());
  if (n < 2) {
    fill_lane(job, l.lanes[0], 0, c0, &(*lanes)[0]);
    return;
  }
  const uint32_t c1 = channel_color(1, d->channels.size());
  WaveLane* second = &(*lanes)[1];
  const gfx::Rect r1 = l.lanes[1];
  std::thread worker;
  if (!force_inline) {
    try {
      worker = std::thread([&job, r1, c1, second] { fill_lane(job, r1, 1, c1, second); });
    } catch (const std::system_error& e) {
      logger::warn(std::string("Waveform: lane thread not started (") + e.what() + "); building on the UI thread");
    }
  }
  fill_lane(job, l.lanes[0], 0, c0, &(*lanes)[0]);
  if (worker.joinable())
    worker.join();
  else
    fill_lane(job, r1, 1, c1, second);
}

namespace {

void lanes_for_view(LiveView* v) {
  const doc::Document* d = D();
  if (!cache_valid(d)) {
    const State& s = st();
    LaneCache& c = g_lane_cache;
    c.view_start = s.view_start;
    c.samples_per_px = s.samples_per_px;
    c.vzoom = s.vzoom;
    c.pixel_scale = s.pixel_scale;
    c.revision = static_cast<int64_t>(d->revision);
    c.document = d;
    c.rects = L().lanes;
    c.dark = theme::dark();
    build_lanes(&c.lanes, false);
  }
  v->lanes = g_lane_cache.lanes;
  const doc::Selection& sel = d->selection;
  const bool empty = sel.start == sel.end;
  for (size_t i = 0; i < v->lanes.size(); ++i) v->lanes[i].dim = !empty && !((sel.mask >> i) & 1);
}

float strip_bottom() { return L().marker_strip.y + L().marker_strip.h; }
float lanes_bottom() { return L().lanes.empty() ? L().wave.y + L().wave.h : L().lanes.back().y + L().lanes.back().h; }
bool in_wave_x(float x) { return x >= L().wave.x && x <= L().wave.x + L().wave.w; }

void kick_marks(LiveView* v) {
  const Tab& t = active_tab();
  const doc::Document* d = D();
  if (!st().settings || !st().settings->show_kicks || t.bpm <= 0 || t.bpm_revision != d->revision) return;
  const State& s = st();
  const Layout& l = L();
  const double rate = d->rate, spp = s.samples_per_px;
  const double start = s.view_start, end = s.view_start + l.wave.w * spp;
  const float sb = strip_bottom();
  if (rate * 60 / t.bpm / spp >= 4)
    for (int64_t b : t.beats)
      if (static_cast<double>(b) >= start && static_cast<double>(b) <= end)
        v->fills.push_back({{sample_to_x(static_cast<double>(b)) - 0.5f, sb - 7, 1, 7}, 0xff46d2ffu});
  const float w = std::clamp(static_cast<float>(rate * 0.06 / spp), 1.0f, 14.0f);
  const uint32_t kick = 0xff3be25au;
  for (int64_t k : t.kicks) {
    const auto kf = static_cast<double>(k);
    if (kf < start - rate || kf > end) continue;
    const float x = sample_to_x(kf);
    if (x + w < l.wave.x || x > l.wave.x + l.wave.w) continue;
    for (const gfx::Rect& r : l.lanes) {
      const float h = kick_mark_h(r);
      for (float y : {r.y, r.y + r.h - h}) {
        v->fills.push_back({{x, y, w, h}, theme::with_alpha(kick, 0.25f)});
        v->fills.push_back({{x - 0.75f, y, 1.5f, h}, theme::with_alpha(kick, 0.88f)});
      }
    }
    v->fills.push_back({{x - 3, sb - 6, 6, 6}, kick});
  }
}

void handle_rows(LiveView* v, float x, float y, float dir, int rows, float width, float slope, uint32_t col) {
  for (int i = 0; i < rows; ++i) {
    const float w = (1 - (static_cast<float>(i) + 0.5f) / slope) * width;
    v->fills.push_back({{x - w / 2, y + dir * static_cast<float>(i), w, 1}, col});
  }
}

void cursor_line(LiveView* v) {
  const Interaction& ia = interaction();
  const doc::Selection& sel = D()->selection;
  if (sel.start != sel.end) return;
  const float x = sample_to_x(static_cast<double>(sel.start));
  if (!in_wave_x(x)) return;
  const bool hot = ia.drag == WaveDrag::drag_cursor_handle || cursor_handle_at(ia.mouse_x, ia.mouse_y);
  const uint32_t body = hot ? 0xffffd27au : 0xffffb648u, outline = 0xc0161b24u, hi = 0x90ffffffu;
  const float top = strip_bottom() - 14, bottom = lanes_bottom();
  v->lines.push_back({x, top, x, bottom, 0x30ffffffu, 5});
  v->lines.push_back({x, top, x, bottom, 0xf0ffffffu, 1.4f});
  handle_rows(v, x, top - 1.5f, 1, 15, 23, 15.5f, outline);
  handle_rows(v, x, top, 1, 14, 20, 14, body);
  v->fills.push_back({{x - 8, top + 1, 16, 1}, hi});
  handle_rows(v, x, bottom + 0.5f, -1, 15, 23, 15.5f, outline);
  handle_rows(v, x, bottom - 1, -1, 14, 20, 14, body);
  v->fills.push_back({{x - 8, bottom - 2, 16, 1}, hi});
}

void selection_band(LiveView* v) {
  const doc::Document* d = D();
  const doc::Selection& sel = d->selection;
  if (sel.start == sel.end) return;
  const Layout& l = L();
  const float x1 = std::max(sample_to_x(static_cast<double>(sel.start)), l.wave.x);
  const float x2 = std::min(sample_to_x(static_cast<double>(sel.end)), l.wave.x + l.wave.w);
  if (x2 <= x1) return;
  const uint32_t accent = C()->accent, edge = theme::with_alpha(accent, 0.8f);
  const size_t n = std::min(d->channels.size(), l.lanes.size());
  for (size_t i = 0; i < n; ++i) {
    if (!((sel.mask >> i) & 1)) continue;
    const gfx::Rect& r = l.lanes[i];
    v->fills.push_back({{x1, r.y, std::max(x2 - x1, 1 / st().pixel_scale), r.h}, theme::with_alpha(0xffffffffu, 0.13f)});
    v->lines.push_back({x1, r.y, x1, r.y + r.h, edge, 1});
    v->lines.push_back({x2, r.y, x2, r.y + r.h, edge, 1});
  }
  const gfx::Rect& m = l.marker_strip;
  v->fills.push_back({{x1, m.y + 2, x2 - x1, m.h - 4}, theme::with_alpha(accent, 0.25f)});
}

void overview_window(LiveView* v) {
  const doc::Document* d = D();
  const int64_t len = frames_of(*d);
  if (len < 1) return;
  const State& s = st();
  const Layout& l = L();
  const gfx::Rect& r = l.ruler;
  const float q = (r.w - 8) / static_cast<float>(len);
  const float wx = static_cast<float>(s.view_start) * q + r.x + 4;
  const float span = std::max(static_cast<float>(l.wave.w * s.samples_per_px) * q, 3.0f);
  const float ww = std::min(r.x + r.w - wx - 1, span);
  v->fills.push_back({{wx, r.y + 1, ww, r.h - 2}, 0x22ffffffu});
  v->lines.push_back({wx, r.y + 1, wx, r.y + r.h - 1, 0x90ffffffu, 1});
  v->lines.push_back({wx + span, r.y + 1, wx + span, r.y + r.h - 1, 0x90ffffffu, 1});
  const doc::Selection& sel = d->selection;
  if (sel.start != sel.end)
    v->fills.push_back({{r.x + 4 + static_cast<float>(sel.start) * q, r.y + 1,
                         std::max(static_cast<float>(sel.end - sel.start) * q, 1.0f), r.h - 2},
                        theme::with_alpha(C()->accent, 0.35f)});
  if (s.play_pos >= 0) {
    const float px = r.x + 4 + static_cast<float>(s.play_pos) * q;
    v->lines.push_back({px, r.y + 1, px, r.y + r.h - 1, 0xffffffffu, 1.5f});
  }
}

void position_lines(LiveView* v) {
  const State& s = st();
  const float top = L().marker_strip.y, bottom = lanes_bottom();
  if (s.play_pos >= 0) {
    const float x = sample_to_x(static_cast<double>(s.play_pos));
    if (in_wave_x(x)) {
      v->lines.push_back({x, top, x, bottom, theme::with_alpha(C()->accent, 0.3f), 5});
      v->lines.push_back({x, top, x, bottom, C()->accent, 1.6f});
    }
  }
  if (audio::recording()) {
    const float x = sample_to_x(static_cast<double>(s.record_pos));
    if (in_wave_x(x))
      v->lines.push_back({x, top, x, bottom, (s.last_frame_ms / 500) % 2 == 0 ? 0xffff4a3au : 0x80ff4a3au, 2});
  }
}

void channel_hint(LiveView* v) {
  const Interaction& ia = interaction();
  if (D()->channels.size() != 2 || ia.drag != WaveDrag::drag_none || dialog_open() || menu_open()) return;
  const gfx::Rect& w = L().wave;
  if (ia.mouse_x < w.x || ia.mouse_x > w.x + w.w || ia.mouse_y < w.y || ia.mouse_y > w.y + w.h) return;
  const int m = mask_at(ia.mouse_y);
  if (m != 1 && m != 2) return;
  v->fills.push_back({{ia.mouse_x + 10, ia.mouse_y - 22, 18, 16}, theme::with_alpha(0xff000000u, 0.6f)});
  TextRun run;
  run.x = ia.mouse_x + 14;
  run.y = ia.mouse_y - 22;
  run.h = 16;
  run.size = 11;
  run.bold = true;
  run.color = m == 1 ? theme::left_color() : theme::right_color();
  run.glyphs = {m == 1 ? "L" : "R"};
  run.offsets = {0};
  run.widths = {10};
  v->texts.push_back(run);
}

}  // namespace

void wave_live(LiveView* v) {
  v->clip = L().wave;
  if (!st().has_doc) return;
  lanes_for_view(v);
  ruler_live(v);
  kick_marks(v);
  cursor_line(v);
  selection_band(v);
  overview_window(v);
  position_lines(v);
  channel_hint(v);
}

}  // namespace ui
