// The cached base layer of the editor window: background, menu bar, toolbar, time well, tempo
// button, tab strip, the waveform area, the meter panel, the device bar and the status bar.
#include <algorithm>
#include <cstdio>

#include "core/codec.h"
#include "editor/ui_base.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_internal.h"
#include "editor/ui_core_text.h"
#include "editor/ui_frame.h"
#include "editor/ui_layout.h"
#include "editor/ui_live.h"
#include "editor/ui_menu.h"
#include "editor/ui_wave.h"
#include "settings/i18n.h"
#include "settings/settings.h"
#include "settings/theme.h"
#include "sound/audio_pulse.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

static_assert(cmd_play == 79 && cmd_record == 85 && cmd_bpm == 101, "toolbar and tempo commands");

bool mouse_in(const gfx::Rect& r) { return inside(r, in()->mx, in()->my); }

int tool_icon(int id) {
  for (const ToolRow& row : kTools)
    if (row.id == id) return row.icon;
  return IconId::play;
}

void toolbar(const theme::Colors* c) {
  const Interaction& ia = interaction();
  const Layout& l = L();
  const gfx::Rect& t = l.toolbar;
  gfx::fill_rect_vgrad(t, theme::mix(c->panel_top, c->bg_top, 0.3f), c->panel_bottom);
  gfx::line(t.x, t.y + t.h - 0.5f, t.x + t.w, t.y + t.h - 0.5f, c->border, 1);
  for (size_t i = 0; i < l.tools.size(); ++i) {
    const Layout::Tool& tool = l.tools[i];
    const bool e = cmd_enabled(tool.id), hot = e && static_cast<int>(i) == ia.tool_hover;
    button_bg(tool.rect, hot, static_cast<int>(i) == ia.tool_pressed, false);
    if (cmd_checked(tool.id)) stroke_round_rect_accent(tool.rect, 8, 1.6f, 0.9f);
    const bool lit = hot || (tool.id == cmd_play && audio::playing()) || (tool.id == cmd_record && audio::recording());
    icon_rich(tool_icon(tool.id), tool.rect.x + tool.rect.w / 2, tool.rect.y + tool.rect.h / 2, 0.3f * tool.rect.w,
              !e ? InkKind::disabled : lit ? InkKind::hot : InkKind::normal);
  }
  display_well(l.time, 6);
}

void tempo_button() {
  const gfx::Rect& b = L().bpm;
  display_well(b, 6);
  const bool hot = mouse_in(b) && cmd_enabled(cmd_bpm);
  if (hot) stroke_round_rect_accent(b, 6, 1.4f, 0.8f);
  const uint32_t col = hot ? 0xffffc266u : 0xff7c8898u;
  gfx::text({b.x + 10, b.y + 4, 40, 14}, "BPM", 9.5f, col, gfx::Align::left, true, true);
  const float cx = b.x + 24, by = b.y + b.h - 14;
  gfx::fill_triangle(cx - 8, by + 7, cx + 8, by + 7, cx, by - 9, theme::with_alpha(col, 0.35f));
  gfx::line(cx, by + 4, cx + 6, by - 8, col, 1.6f);
  gfx::fill_circle(cx + 3.5f, by - 3, 1.8f, col);
  const Tab& tab = active_tab();
  std::string value = "—";
  uint32_t vc = 0xff4a5462u;
  if (st().has_doc && tab.bpm > 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(tab.bpm));
    value = buf;
    vc = tab.bpm_revision == D()->revision ? 0xff3be25au : 0xff7c8898u;
  }
  gfx::text({b.x + 44, b.y, b.w - 52, b.h}, value, std::min(0.52f * b.h, 22.0f), vc, gfx::Align::right, true, true);
}

void exclamation(float x, float mid, float r) {
  gfx::fill_circle(x + 16, mid, r, C()->warning);
  gfx::fill_rect({x + 15.3f, mid - 3, 1.4f, 3.5f}, 0xff1b1300u);
  gfx::fill_rect({x + 15.3f, mid + 1.5f, 1.4f, 1.4f}, 0xff1b1300u);
}

void one_tab(size_t i, const theme::Colors* c) {
  const Layout& l = L();
  const State& s = st();
  const gfx::Rect& r = l.tabs[i];
  const bool active = static_cast<int>(i) == s.active, hover = mouse_in(r);
  const gfx::Rect face{r.x, r.y, r.w, r.h + 1};
  if (active) {
    gfx::fill_round_rect(face, 7, c->panel_top);
    gfx::fill_rect({face.x, face.y + face.h - 7, face.w, 7}, c->panel_top);
    gfx::fill_round_rect({r.x + 10, r.y + 1, r.w - 20, 2.5f}, 1.2f, c->accent);
  } else {
    gfx::fill_round_rect(face, 7, hover ? theme::mix(c->button, c->button_hover, 0.6f) : c->button);
  }
  const Tab& tab = *s.tabs[i];
  const bool shows = active ? s.has_doc : tab.has_doc;
  const float mid = r.y + r.h / 2;
  float x = r.x + 12;
  const std::string label = tab_label(i);
  if (shows && tab.document) {
    if (tab.document->dirty) {
      gfx::fill_circle(r.x + 15, mid, 3.2f, c->accent);
      x += 12;
    }
  } else if (!tab.pending_path.empty()) {
    exclamation(r.x, mid, 5);
    x += 14;
  }
  const float right = r.x + r.w;
  gfx::text({x, r.y, right - 30 - x, r.h}, ellipsize(label, 12, right - 32 - x, active), 12,
            active ? c->text_strong : c->text_dim, gfx::Align::left, active, true);
  if (i >= l.tab_close.size()) return;
  const gfx::Rect& cb = l.tab_close[i];
  const float cx = cb.x + cb.w / 2, cy = cb.y + cb.h / 2;
  uint32_t cross = 0;
  if (mouse_in(cb)) {
    gfx::fill_circle(cx, cy, 9, theme::with_alpha(c->error, 0.25f));
    cross = c->error;
  } else if (active || hover) {
    cross = c->text_dim;
  }
  if (cross) {
    gfx::line(cx - 4, cy - 4, cx + 4, cy + 4, cross, 1.5f);
    gfx::line(cx - 4, cy + 4, cx + 4, cy - 4, cross, 1.5f);
  }
}

void tab_strip(const theme::Colors* c) {
  const Layout& l = L();
  const gfx::Rect& t = l.tabstrip;
  gfx::fill_rect(t, theme::mix(c->bg_bottom, c->bg_top, 0.5f));
  gfx::line(t.x, t.y + t.h - 0.5f, t.x + t.w, t.y + t.h - 0.5f, c->border, 1);
  gfx::push_clip({0, t.y, l.new_tab.x - 2, t.h});
  for (size_t i = 0; i < l.tabs.size() && i < st().tabs.size(); ++i) one_tab(i, c);
  gfx::pop_clip();
  const gfx::Rect& n = l.new_tab;
  const bool hot = mouse_in(n);
  if (hot) gfx::fill_round_rect(n, 6, c->button_hover);
  const uint32_t col = hot ? c->text_strong : c->text_dim;
  gfx::line(n.x + 6, n.y + n.h / 2, n.x + n.w - 6, n.y + n.h / 2, col, 1.8f);
  gfx::line(n.x + n.w / 2, n.y + 6, n.x + n.w / 2, n.y + n.h - 6, col, 1.8f);
}

void draw_meter_base(const theme::Colors* c) {
  const gfx::Rect& m = L().meter;
  rack_panel(m, 0, false, 5);
  const float cx = m.x + (m.w - 40) / 2;
  display_well({cx - 3, m.y + 21, 46, m.h - 57}, 3);
  for (float v : {0.0f, -3.0f, -6.0f, -12.0f, -18.0f, -24.0f, -36.0f, -48.0f, -60.0f}) {
    const float y = m.y + 40 + v / -60 * (m.h - 78);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
    const float w = cx - m.x - 9;
    gfx::text({m.x + 2, y - 6, w, 12}, buf, 8.5f, c->text_dim, gfx::Align::right, false, true);
    gfx::text({cx + 47, y - 6, w, 12}, buf, 8.5f, c->text_dim, gfx::Align::left, false, true);
  }
  const float ly = m.y + m.h - 33;
  if (st().has_doc && D()->channels.size() == 1) {
    gfx::text({cx, ly, 40, 14}, "M", 10.5f, channel_color(0, 1), gfx::Align::center, true, true);
  } else {
    gfx::text({cx, ly, 18, 14}, "L", 10.5f, theme::left_color(), gfx::Align::center, true, true);
    gfx::text({cx + 22, ly, 18, 14}, "R", 10.5f, theme::right_color(), gfx::Align::center, true, true);
  }
}

void device_button(const gfx::Rect& b, int icon_id, const char* prefix_key, const std::vector<audio::Device>& devices,
                   const std::string& name, const theme::Colors* c) {
  const float mid = b.y + b.h / 2;
  icon(icon_id, b.x - 22, mid, 7, c->text_dim);
  button_bg(b, mouse_in(b), false, false);
  const std::string prefix = i18n::T(prefix_key);
  const float p = gfx::text_width(prefix, 12, true) + 10;
  gfx::text({b.x + 10, b.y, p, b.h}, prefix, 12, c->text_dim, gfx::Align::left, true, true);
  const std::string label = device_label(devices, name);
  gfx::text({b.x + 10 + p, b.y, b.w - p - 34, b.h}, ellipsize(label, 12, b.w - p - 36, false), 12,
            label == i18n::T("dev.missing") ? c->warning : c->text, gfx::Align::left, false, true);
  chevron(b.x + b.w - 14, mid, c->text_dim, false);
}

void draw_devbar(const theme::Colors* c) {
  const Layout& l = L();
  const gfx::Rect& d = l.devbar;
  gfx::fill_rect_vgrad(d, theme::mix(c->panel_top, c->bg_bottom, 0.3f), c->panel_bottom);
  gfx::line(d.x, d.y + 0.5f, d.x + d.w, d.y + 0.5f, c->border, 1);
  const Settings* set = st().settings;
  device_button(l.out_button, IconId::speaker, "dev.output", audio::cached_outputs(), set ? set->output : "", c);
  device_button(l.in_button, IconId::mic, "dev.input", audio::cached_inputs(), set ? set->input : "", c);
  display_well(l.out_meter, 3);
  display_well(l.in_meter, 3);
  button_bg(l.monitor, mouse_in(l.monitor), false, false);
  lamp(l.monitor.x + l.monitor.w / 2, l.monitor.y + l.monitor.h / 2, 0xff2be38bu, set && set->in_preview, 5);
}

std::string format_text(const doc::Document& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g kHz", d.rate / 1000.0);
  std::string t = buf;
  const codec::SourceInfo& src = d.source;
  if (src.bits >= 1) t += " · " + std::to_string(src.bits) + (src.is_float ? " Bit float" : " Bit");
  else if (src.kbps >= 1) t += " · " + std::to_string(src.kbps) + " kbit/s";
  t += std::string(" · ") + i18n::T(d.channels.size() == 1 ? "ch.mono" : "ch.stereo");
  if (const codec::FormatInfo* f = codec::info(src.format)) t += std::string(" · ") + f->name;
  return t;
}

void draw_statusbar(const theme::Colors* c) {
  const gfx::Rect& s = L().statusbar;
  gfx::fill_rect_vgrad(s, c->panel_top, c->panel_bottom);
  gfx::line(s.x, s.y + 0.5f, s.x + s.w, s.y + 0.5f, c->border, 1);
  float r = s.w - 12;
  auto separator = [&](float x) { gfx::line(x, s.y + 6, x, s.y + s.h - 6, c->border, 1); };
  interaction().status_sel = {};
  if (st().has_doc) {
    const doc::Document& d = *D();
    std::vector<std::string> parts = {format_text(d),
                                      std::string(i18n::T("status.length")) + " " + time_text(frames_of(d), d.rate, true)};
    if (!d.markers.empty()) parts.push_back(fmt("status.markers", std::to_string(d.markers.size())));
    for (const std::string& p : parts) {
      const float w = gfx::text_width(p, 12, false) + 18;
      gfx::text({r - w, s.y, w, s.h}, p, 12, c->text_dim, gfx::Align::center, false, true);
      separator(r - w);
      r -= w;
    }
    const float w = std::min(r - 200, 430.0f);
    interaction().status_sel = {r - w, s.y, w, s.h};
    separator(r - w);
    r -= w;
  }
  std::string text = st().status_text;
  if (text.empty())
    text = i18n::T(st().has_doc && audio::recording() ? "status.recording" : "status.ready");
  gfx::text({12, s.y, r - 24, s.h}, ellipsize(text, 12, r - 24, false), 12, c->text, gfx::Align::left, false, true);
}

}  // namespace

void stroke_round_rect_accent(const gfx::Rect& r, float radius, float width, float alpha) {
  gfx::stroke_round_rect(r, radius, theme::with_alpha(C()->accent, alpha), width);
}

std::string device_label(const std::vector<audio::Device>& devices, const std::string& name) {
  if (!name.empty()) {
    for (const audio::Device& d : devices)
      if (d.name == name) return name_text(d.description);
    return i18n::T("dev.missing");
  }
  std::string t = i18n::T("dev.default");
  for (const audio::Device& d : devices)
    if (d.is_default) return t + " · " + name_text(d.description);
  return t;
}

std::vector<std::string> device_items(const std::vector<audio::Device>& devices) {
  std::vector<std::string> rows = {i18n::T("dev.default")};
  for (const audio::Device& d : devices)
    rows.push_back(d.is_default ? name_text(d.description) + "  (" + i18n::T("dev.is_default") + ")"
                                : name_text(d.description));
  return rows;
}

void draw_base(int w, int h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  State& s = st();
  s.base_w = fw;
  s.base_h = fh;
  layout(fw, fh);
  const theme::Colors* c = C();
  gfx::fill_rect_vgrad({0, 0, fw, fh}, c->bg_top, c->bg_bottom);
  draw_menubar();
  toolbar(c);
  tempo_button();
  tab_strip(c);
  wave_draw_base();
  draw_meter_base(c);
  draw_devbar(c);
  draw_statusbar(c);
}

}  // namespace ui
