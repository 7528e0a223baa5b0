// Stand-ins for editor functions whose own files have not landed yet, so that the window runs
// end to end: input routing, menus, the waveform's live
// primitives and the base drawing. Each is replaced by its owner's file, which
// then deletes its entry here.
#include <cmath>

#include "editor/platform.h"
#include "sound/audio_pulse.h"
#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_dialog.h"
#include "editor/ui_frame.h"
#include "editor/ui_input.h"
#include "editor/ui_layout.h"
#include "editor/ui_live.h"
#include "editor/ui_menu.h"
#include "editor/ui_services.h"
#include "editor/ui_session.h"
#include "editor/ui_wave_input.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace ui {

// ---- input routing: keys and text reach an open dialog's widgets; the rest only redraws ----
void on_key(int code, int mods) {
  if (dialog_open() && dialog_key(code, mods)) return;
  if (dialog_open() || w_popup_open()) in()->queue.push_back({code, mods, ""});
  redraw();
}
void on_text(const std::string& utf8) {
  if (dialog_open() || w_popup_open()) in()->queue.push_back({0, 0, utf8});
  redraw();
}
void on_mouse_move(float x, float y, int) {
  in()->mx = x;
  in()->my = y;
  if (dialog_open()) redraw();
}
void on_mouse_down(float x, float y, int button, int, int clicks) {
  Input* i = in();
  i->mx = x;
  i->my = y;
  i->down = i->pressed = true;
  i->button = button;
  i->clicks = clicks;
  i->press_x = x;
  i->press_y = y;
  redraw();
}
void on_mouse_up(float x, float y, int) {
  Input* i = in();
  i->mx = x;
  i->my = y;
  i->down = false;
  i->released = true;
  redraw();
}
void on_wheel(float, float, float, float dy, int) {
  in()->wheel += dy;
  redraw();
}
void on_mouse_leave() {
  in()->mx = in()->my = -1;
  g_tip.clear();
  redraw();
}
Cursor cursor_at(float, float) { return Cursor::arrow; }

// ---- menus ----
bool menu_open() { return false; }
void menu_close() {}
void menu_open_at(int) {}
void menu_context(float, float) {}
void menu_open_lang() {}
bool draw_menus(float, float) { return false; }

// ---- waveform live primitives ----
void wave_live(LiveView*) {}

// ---- waveform mouse interaction ----
bool wave_autoscroll() { return false; }
bool wave_dragging() { return false; }
void wave_mouse_up(float, float) {}

// ---- base drawing: the window's frame, plainly ----
namespace {

void plain_menubar(const Layout& l, const theme::Colors* c) {
  float x = 10;
  for (const char* key : {"menu.file", "menu.edit", "menu.view", "menu.process", "menu.effects", "menu.channels",
                          "menu.generate", "menu.transport", "menu.markers", "menu.help"}) {
    const std::string t = i18n::T(key);
    const float w = gfx::text_width(t, 13, false) + 20;
    gfx::text({x, l.menubar.y, w, l.menubar.h}, t, 13, c->text, gfx::Align::center, false, true);
    x += w;
  }
}

void plain_toolbar(const Layout& l) {
  for (const Layout::Tool& t : l.tools) {
    button_bg(t.rect, false, false, false);
    int icon = 10;
    for (const ToolRow& row : kTools)
      if (row.id == t.id) {
        icon = row.icon;
        break;
      }
    icon_rich(icon, t.rect.x + t.rect.w / 2, t.rect.y + t.rect.h / 2, 0.3f * t.rect.w,
              cmd_enabled(t.id) ? InkKind::normal : InkKind::disabled);
  }
  display_well(l.time, 8);
  display_well(l.bpm, 8);
}

void plain_tabs(const Layout& l, const theme::Colors* c) {
  const State& s = st();
  for (size_t i = 0; i < l.tabs.size(); ++i) {
    const gfx::Rect& r = l.tabs[i];
    const bool active = static_cast<int>(i) == s.active;
    gfx::fill_round_rect(r, 6, active ? c->panel_top : c->panel_bottom);
    const Tab& tab = *s.tabs[i];
    const bool shows = active ? s.has_doc : tab.has_doc;
    std::string label = shows && tab.document && !tab.document->name.empty() ? tab.document->name
                                                                             : i18n::T(shows ? "doc.untitled" : "tab.empty");
    gfx::text({r.x + 12, r.y, r.w - 40, r.h}, ellipsize(label, 12, r.w - 40, false), 12,
              active ? c->text_strong : c->text_dim, gfx::Align::left, false, true);
  }
  icon(0, l.new_tab.x + 12, l.new_tab.y + 12, 6, c->text_dim);
}

void plain_welcome(const Layout& l, const theme::Colors* c) {
  const gfx::Rect& w = l.wave;
  logo(w.x + w.w / 2 - 40, w.y + w.h / 2 - 150, 80);
  gfx::text({w.x, w.y + w.h / 2 - 60, w.w, 40}, "Orvantel", 28, c->text_strong, gfx::Align::center, true, true);
  gfx::text({w.x, w.y + w.h / 2 - 20, w.w, 24}, i18n::T("welcome.subtitle"), 14, c->text_dim, gfx::Align::center,
            false, true);
  const char* keys[3] = {"welcome.open", "welcome.new", "welcome.record"};
  for (int i = 0; i < 3; ++i) {
    const gfx::Rect b{w.x + w.w / 2 - 255 + static_cast<float>(i) * 175, w.y + w.h / 2 + 30, 160, 40};
    button_bg(b, false, false, i == 0);
    gfx::text(b, i18n::T(keys[i]), 13, c->text_strong, gfx::Align::center, i == 0, true);
  }
  gfx::text({w.x, w.y + w.h / 2 + 90, w.w, 20}, i18n::T("welcome.drop"), 12, c->text_dim, gfx::Align::center, false,
            true);
}

}  // namespace

void draw_base(int w, int h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  State& s = st();
  s.base_w = fw;
  s.base_h = fh;
  layout(fw, fh);
  const Layout& l = L();
  const theme::Colors* c = theme::colors();
  gfx::fill_rect_vgrad({0, 0, fw, fh}, c->bg_top, c->bg_bottom);
  for (const gfx::Rect& r : {l.menubar, l.toolbar, l.devbar, l.statusbar})
    gfx::fill_rect_vgrad(r, c->panel_top, c->panel_bottom);
  plain_menubar(l, c);
  plain_toolbar(l);
  plain_tabs(l, c);
  for (const gfx::Rect& r : {l.ruler, l.marker_strip, l.wave, l.scrollbar, l.meter}) display_well(r, 6);
  if (!s.has_doc) plain_welcome(l, c);
  button_bg(l.out_button, false, false, false);
  button_bg(l.in_button, false, false, false);
  icon(24, l.out_button.x - 18, l.out_button.y + 13, 7, c->text_dim);
  icon(25, l.in_button.x - 18, l.in_button.y + 13, 7, c->text_dim);
  if (!s.status_text.empty())
    gfx::text({l.statusbar.x + 12, l.statusbar.y, l.statusbar.w - 24, l.statusbar.h}, s.status_text, 12, c->text,
              gfx::Align::left, false, true);
  g_status_sel = {fw - 420, l.statusbar.y, 410, l.statusbar.h};
}

}  // namespace ui
