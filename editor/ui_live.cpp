// The editor core's live primitives: output meter columns with clip lamps, the device-bar
// meters, the status bar's cursor or selection text, the tooltip and the running time.
#include "editor/ui_live.h"

#include <algorithm>
#include <cmath>

#include "editor/ui_core.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_text.h"
#include "editor/ui_dialog.h"
#include "editor/ui_layout.h"
#include "editor/ui_menu.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_draw.h"

namespace ui {

namespace {

constexpr float kFloorDb = -60;
constexpr uint32_t kClipRed = 0xffff3a2a;

float fraction(float db) { return std::clamp((db - kFloorDb) / -kFloorDb, 0.0f, 1.0f); }

bool showing_mono() {
  const State& s = st();
  return s.has_doc && D()->channels.size() == 1;
}

void output_columns(LiveView* v) {
  const State& s = st();
  const gfx::Rect m = L().meter;
  const float h = m.h - 40 - 38, top = m.y + 40;
  const int n = column_geom(18, h).count;
  const uint32_t lamp_off = theme::dark() ? 0xff2a1416 : 0xff3a2224;
  auto column = [&](float x, float w, int ch, bool clip) {
    Column c;
    c.rect = {x, top, w, h};
    c.lit = static_cast<int>(std::lround(static_cast<float>(n) * fraction(s.out_level[ch])));
    c.peak = s.out_hold[ch] > kFloorDb
                 ? std::max(static_cast<int>(std::lround(static_cast<float>(n) * fraction(s.out_hold[ch]))) - 1, 0)
                 : -1;
    c.clip = clip;
    v->columns.push_back(c);
    v->fills.push_back({{x, m.y + 24, w, 9}, clip ? kClipRed : lamp_off});
  };
  const float x = m.x + (m.w - 40) / 2;
  if (showing_mono()) {
    column(x, 40, 0, s.clip[0] || s.clip[1]);
  } else {
    column(x, 18, 0, s.clip[0]);
    column(x + 22, 18, 1, s.clip[1]);
  }
}

std::string selection_text(const doc::Document& d) {
  const doc::Selection& sel = d.selection;
  const int rate = d.rate;
  if (sel.start == sel.end) return std::string(i18n::T("status.cursor")) + " " + iso(time_text(sel.start, rate, true));
  std::string t = std::string(i18n::T("status.selection")) + " " +
                  iso(time_text(sel.start, rate, true) + " \xE2\x80\x93 " + time_text(sel.end, rate, true)) + "  " +
                  iso(std::string("(") + time_text(sel.end - sel.start, rate, true) + ")");
  if (d.channels.size() == 2 && (sel.mask & 3) != 3) t += (sel.mask & 3) == 1 ? "  \xC2\xB7 L" : "  \xC2\xB7 R";
  return t;
}

void status_selection(LiveView* v) {
  const gfx::Rect& box = interaction().status_sel;
  if (!st().has_doc || !(box.w > 0)) return;
  const doc::Document& d = *D();
  const bool range = d.selection.start != d.selection.end;
  const theme::Colors* c = theme::colors();
  v->texts.push_back(make_run(selection_text(d), 12, box.x + 8, box.y, box.h,
                              range ? c->text_strong : c->text_dim, gfx::Align::right, box.w - 16, range));
}

void tooltip(LiveView* v) {
  const Interaction& ia = interaction();
  if (!ia.tip_shown || ia.tip.empty() || dialog_open() || menu_open()) return;
  const State& s = st();
  const float tw = run_width(ia.tip, 12, false) + 20, th = 26;
  const float x = std::min(s.base_w - tw - 6, ia.tip_x + 4);
  float y = ia.tip_y + 22;
  if (y + th > s.base_h - 4) y = ia.tip_y - th - 10;
  const theme::Colors* c = theme::colors();
  v->fills.push_back({{x + 1, y + 2, tw, th}, 0x70000000});
  v->fills.push_back({{x, y, tw, th}, theme::dark() ? 0xf2202833u : 0xf2ffffffu});
  v->fills.push_back({{x, y, tw, 1}, theme::with_alpha(c->accent, 0.9f)});
  v->texts.push_back(make_run(ia.tip, 12, x + 10, y, th, c->text_strong, gfx::Align::left, 0, false));
}

// Tabular figures: every digit advances by the width of "0", so a running time does not jitter.
void running_time(LiveView* v) {
  const State& s = st();
  if (!s.has_doc) return;
  const gfx::Rect t = L().time;
  int64_t p = D()->selection.start;
  if (audio::playing())
    p = std::max<int64_t>(s.play_pos, 0);
  else if (s.paused_pos >= 0)
    p = s.paused_pos;
  const std::string text = time_text(p, D()->rate, true);
  const float size = std::min(0.62f * t.h, 26.0f);
  TextRun run;
  run.y = t.y;
  run.h = t.h;
  run.size = size;
  run.bold = true;
  run.color = audio::recording() ? 0xffff5a4a : audio::playing() ? 0xff6ff0b0 : 0xffffc266;
  const float digit = glyph_width("0", size, true) + 1;
  float x = 0;
  for (char ch : text) {
    const std::string g(1, ch);
    const float w = (ch >= '0' && ch <= '9') ? digit : glyph_width(g, size, true) + 1;
    run.glyphs.push_back(g);
    run.offsets.push_back(x);
    run.widths.push_back(w);
    x += w;
  }
  run.x = t.x + (t.w - x) / 2;
  v->texts.push_back(std::move(run));
}

}  // namespace

void meter_h(LiveView* view, const gfx::Rect& rect, const float levels[2], const float holds[2]) {
  constexpr int kSegs = 30;
  const float sw = (rect.w - 6 - (kSegs - 1)) / kSegs;
  const float rh = (rect.h - 6 - 2) / 2;
  for (int r = 0; r < 2; ++r) {
    const int lit = static_cast<int>(std::lround(kSegs * fraction(levels[r])));
    int peak = -1;
    if (holds[r] > kFloorDb)
      peak = std::clamp(static_cast<int>(std::lround((holds[r] - kFloorDb) / -kFloorDb * kSegs)) - 1, 0, kSegs - 1);
    for (int i = 0; i < kSegs; ++i) {
      const float upper = static_cast<float>((i + 1) * 2) + kFloorDb;
      const uint32_t colour = upper > -3 ? 0xffff4a3a : upper > -12 ? 0xfff2c94c : 0xff2be38b;
      const bool on = i < lit || i == peak;
      view->fills.push_back({{rect.x + 3 + static_cast<float>(i) * (sw + 1), rect.y + 3 + static_cast<float>(r) * (rh + 2),
                              sw, rh},
                             on ? colour : theme::mix(0xff141922, colour, 0.1f)});
    }
  }
}

LiveView live_view() {
  LiveView v;
  wave_live(&v);
  output_columns(&v);
  const State& s = st();
  meter_h(&v, L().out_meter, s.out_level, s.out_hold);
  meter_h(&v, L().in_meter, s.in_level, s.in_hold);
  status_selection(&v);
  tooltip(&v);
  running_time(&v);
  return v;
}

}  // namespace ui
