// Stand-ins for editor functions whose own files have not landed yet, so that the window runs
// end to end: input routing, menus, the waveform's live
// primitives and the base drawing. Each is replaced by its owner's file, which
// then deletes its entry here.
#include <cmath>

#include "editor/platform.h"
#include "sound/audio_pulse.h"
#include "editor/ui_core.h"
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
  for (const gfx::Rect& r : {l.ruler, l.marker_strip, l.wave, l.scrollbar, l.meter, l.time, l.bpm})
    gfx::fill_round_rect(r, 6, c->track);
  for (const Layout::Tool& t : l.tools) gfx::fill_round_rect(t.rect, 6, c->cap_top);
  for (size_t i = 0; i < l.tabs.size(); ++i)
    gfx::fill_round_rect(l.tabs[i], 6, static_cast<int>(i) == s.active ? c->accent_soft : c->panel_top);
  gfx::text({l.wave.x, l.wave.y, l.wave.w, 60}, "Orvantel", 28, c->text_strong, gfx::Align::center, true, true);
  if (!s.status_text.empty())
    gfx::text({l.statusbar.x + 12, l.statusbar.y, l.statusbar.w - 24, l.statusbar.h}, s.status_text, 12, c->text,
              gfx::Align::left, false, true);
  g_status_sel = {fw - 420, l.statusbar.y, 410, l.statusbar.h};
}

}  // namespace ui
