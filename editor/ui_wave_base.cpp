// The waveform area's part of the base layer: wells, marker strip, whole-file overview, centre
// lines with level grid and channel badges, the scroll-bar track, or the welcome page.
#include <algorithm>
#include <cstdio>

#include "core/ops.h"
#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "editor/ui_layout.h"
#include "editor/ui_wave.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "toolkit/ui_widgets.h"

namespace ui {
namespace {

constexpr uint32_t kInk = 0xff1b1300;  // dark ink on accent and warning faces
constexpr float kLevels[] = {0, -3, -6, -12, -24};

void overview(const doc::Document& d, const gfx::Rect& r) {
  const size_t n = d.channels.size();
  const int64_t len = frames_of(d);
  if (n < 1 || len < 1) return;
  const float b = (r.h - 6) / static_cast<float>(n), w = std::max(1.0f, 1 / st().pixel_scale), span = r.w - 8;
  const peaks::Summary& sum = active_tab().peaks;
  for (size_t i = 0; i < n; ++i) {
    const float c = r.y + 3 + (static_cast<float>(i) + 0.5f) * b, a = 0.5f * b - 1;
    const uint32_t col = theme::with_alpha(channel_color(i, n), 0.55f);
    for (float p = 0; p < span; p += w) {
      const auto first = static_cast<int64_t>(p / span * static_cast<float>(len));
      const auto last = static_cast<int64_t>((p + w) / span * static_cast<float>(len));
      const peaks::ColumnLevels lv = sum.column(d, static_cast<int>(i), first, std::max(first + 1, last));
      const float top = c - std::clamp(lv.max, -1.0f, 1.0f) * a, bottom = c - std::clamp(lv.min, -1.0f, 1.0f) * a;
      gfx::fill_rect({r.x + 4 + p, top, w, std::max(bottom - top, 1 / st().pixel_scale)}, col);
    }
  }
}

void lane_grid(const gfx::Rect& lane, size_t i, size_t n) {
  const Layout& l = L();
  const theme::Colors* c = C();
  const float y0 = lane.y + lane.h / 2;
  gfx::line(lane.x, y0, lane.x + lane.w, y0, 0x30ffffffu, 1);
  for (float level : kLevels)
    for (float sign : {1.0f, -1.0f}) {
      float y = y0 - sign * ops::db_to_gain(level) * st().vzoom * (lane.h / 2 - 2);
      y = std::clamp(y, lane.y + 1, lane.y + lane.h - 1);
      if (!(y > lane.y + 2 && y < lane.y + lane.h - 2) || std::abs(y - y0) < 26) continue;
      gfx::line(lane.x, y, lane.x + lane.w, y, level == 0 ? 0x1cffffffu : 0x0cffffffu, 1);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%g", static_cast<double>(level));
      gfx::text({l.gutter.x + 2, y - 7, l.gutter.w - 8, 14}, buf, 10.5f, c->text_dim, gfx::Align::right, false, true);
    }
  const uint32_t col = channel_color(i, n);
  const gfx::Rect badge{l.gutter.x + 4, lane.y + 4, 22, 18};
  gfx::fill_round_rect(badge, 4, theme::with_alpha(col, 0.18f));
  gfx::text(badge, n < 2 ? "M" : (i == 0 ? "L" : "R"), 12, col, gfx::Align::center, true, true);
}

bool hovered(const gfx::Rect& r) { return inside(r, in()->mx, in()->my); }

void welcome_buttons(const gfx::Rect& card) {
  Layout& l = L();
  const theme::Colors* c = C();
  const float bw = (card.w - 72) / 3;
  struct Face {
    gfx::Rect* rect;
    bool primary;
    int icon;
    uint32_t ink;
    const char* key;
  };
  const Face faces[3] = {{&l.welcome_open, true, IconId::open_file, kInk, "welcome.open"},
                         {&l.welcome_new, false, IconId::new_file, c->text, "welcome.new"},
                         {&l.welcome_record, false, IconId::record, 0xffff4a3au, "welcome.record"}};
  for (int i = 0; i < 3; ++i) {
    const Face& f = faces[i];
    *f.rect = {card.x + 26 + static_cast<float>(i) * (bw + 10), card.y + 98, bw, 40};
    const gfx::Rect& r = *f.rect;
    button_bg(r, hovered(r), false, f.primary);
    icon(f.icon, r.x + 22, r.y + r.h / 2, 8, f.ink);
    text_fit({r.x + 38, r.y, r.w - 44, r.h}, i18n::T(f.key), 14, 9, f.primary ? kInk : c->text, gfx::Align::left,
             f.primary);
  }
}

void recent_rows(const gfx::Rect& card) {
  Layout& l = L();
  const theme::Colors* c = C();
  const std::vector<std::string>& recent = st().settings->recent;
  gfx::text({card.x + 26, card.y + 156, card.w - 52, 20}, i18n::T("menu.recent"), 12, c->text_dim, gfx::Align::left,
            true, true);
  float y = card.y + 180;
  for (const std::string& path : recent) {
    if (!(y + 26 < card.y + card.h - 40)) break;
    const gfx::Rect row{card.x + 22, y, card.w - 44, 26};
    l.recent.push_back(row);
    if (hovered(row)) gfx::fill_round_rect(row, 6, theme::with_alpha(c->accent, 0.18f));
    const size_t cut = path.find_last_of("/\\");
    const std::string name = name_text(cut == std::string::npos ? path : path.substr(cut + 1));
    const std::string folder = name_text(cut == std::string::npos ? "" : path.substr(0, cut));
    const float nw = std::min(0.6f * row.w, gfx::text_width(name, 14, true));
    gfx::text({row.x + 8, row.y, nw + 2, row.h}, ellipsize(name, 14, nw + 2, true), 14, c->text, gfx::Align::left,
              true, true);
    const float fw = row.w - nw - 26;
    gfx::text({row.x + 18 + nw, row.y, fw, row.h}, ellipsize(folder, 12, fw, false), 12, c->text_dim,
              gfx::Align::left, false, true);
    y += 28;
  }
}

void missing_notice(const gfx::Rect& wave, const gfx::Rect& card) {
  const std::string& pending = active_tab().pending_path;
  if (pending.empty()) return;
  const theme::Colors* c = C();
  const std::string text = fmt("welcome.missing", name_text(pending));
  const float bw = std::min(std::max(gfx::text_width(text, 14, false) + 60, card.w), wave.w - 40);
  const float bh = gfx::wrapped_height(text, 14, bw - 50) + 22;
  const float bx = wave.x + (wave.w - bw) / 2, by = std::max(card.y - bh - 14, wave.y + 8);
  gfx::fill_round_rect({bx, by, bw, bh}, 8, theme::with_alpha(c->warning, 0.16f));
  gfx::stroke_round_rect({bx, by, bw, bh}, 8, theme::with_alpha(c->warning, 0.7f), 1.2f);
  gfx::fill_circle(bx + 20, by + bh / 2, 8, c->warning);
  gfx::fill_rect({bx + 19, by + bh / 2 - 5, 2, 6}, kInk);
  gfx::fill_rect({bx + 19, by + bh / 2 + 2.5f, 2, 2}, kInk);
  gfx::text_wrapped({bx + 38, by + 11, bw - 50, bh - 18}, text, 14, c->text_strong, gfx::Align::left);
}

void welcome(const gfx::Rect& wave) {
  const theme::Colors* c = C();
  L().recent.clear();
  const float cw = std::min(wave.w - 40, 560.0f), ch = std::min(wave.h - 30, 380.0f);
  const gfx::Rect card{wave.x + (wave.w - cw) / 2, wave.y + (wave.h - ch) / 2, cw, ch};
  rack_panel(card, c->accent, true, 3);
  logo(card.x + 26, card.y + 24, 52);
  gfx::text({card.x + 92, card.y + 24, card.w - 120, 30}, "Orvantel", 20, c->text_strong, gfx::Align::left, true,
            true);
  gfx::text({card.x + 92, card.y + 52, card.w - 120, 22}, i18n::T("welcome.subtitle"), 12, c->text_dim,
            gfx::Align::left, false, true);
  welcome_buttons(card);
  if (st().settings && !st().settings->recent.empty()) recent_rows(card);
  gfx::text({card.x + 26, card.y + card.h - 34, card.w - 52, 20}, i18n::T("welcome.drop"), 12, c->text_dim,
            gfx::Align::center, false, true);
  missing_notice(wave, card);
}

}  // namespace

uint32_t channel_color(size_t lane, size_t channels) {
  if (channels < 2) return theme::dark() ? 0xff6fe3a4u : 0xff13945au;
  return lane == 0 ? theme::left_color() : theme::right_color();
}

void wave_draw_base() {
  const Layout& l = L();
  const theme::Colors* c = C();
  display_well(l.ruler, 6);
  const gfx::Rect& m = l.marker_strip;
  gfx::fill_rect_vgrad(m, theme::mix(c->panel_top, c->panel_bottom, 0.2f), c->panel_bottom);
  gfx::line(m.x, m.y + m.h - 0.5f, m.x + m.w, m.y + m.h - 0.5f, c->border, 1);
  for (const gfx::Rect& lane : l.lanes) display_well(lane, 4);
  if (st().has_doc) {
    const doc::Document& d = *D();
    overview(d, l.ruler);
    const size_t n = d.channels.size();
    for (size_t i = 0; i < l.lanes.size() && i < n; ++i) lane_grid(l.lanes[i], i, n);
  } else {
    welcome(l.wave);
  }
  gfx::fill_round_rect(l.scrollbar, l.scrollbar.h / 2, c->track);
}

}  // namespace ui
