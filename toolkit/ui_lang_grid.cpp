// Language grid: "Automatic" and every language under its own name in columns that fit the
// window, as the language button's popup and as the View menu's submenu.
#include <algorithm>
#include <cmath>

#include "settings/i18n.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_host.h"
#include "toolkit/ui_internal.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

constexpr float kCell = 28, kMargin = 6;

int entry_count() { return 1 + static_cast<int>(i18n::languages().size()); }

std::string lang_grid_label(int index) {
  if (index <= 0) return i18n::T("language_auto");
  return i18n::languages()[static_cast<size_t>(index - 1)].name;
}

const std::string& current_setting() {
  return host().settings ? host().settings->language : i18n::language();
}

void close_grid(bool picked) {
  Input& s = *in();
  Popup& p = *popup();
  p.open = false;
  p.lang_grid = false;
  s.key = 0;
  if (picked) s.released = false;
  else s.pressed = false;
}

}  // namespace

LangGrid lang_grid_layout(float x, float x_alt, float y, float win_w, float win_h) {
  const int n = entry_count();
  const int max_rows = std::clamp(static_cast<int>((win_h - 24) / kCell), 1, n);
  LangGrid g;
  g.cols = (n + max_rows - 1) / max_rows;
  g.rows = (n + g.cols - 1) / g.cols;
  float widest = 0;
  for (int i = 0; i < n; ++i) widest = std::max(widest, gfx::text_width(lang_grid_label(i), 14, false));
  g.col_w = 40 + widest;
  const auto cols = static_cast<float>(g.cols);
  if (cols * g.col_w > win_w - 24) g.col_w = (win_w - 24) / cols;
  const float w = cols * g.col_w + 12, h = static_cast<float>(g.rows) * kCell + 12;
  if (x + w > win_w - 6) x = x_alt - w;
  x = x < 6 ? 6 : std::min(x, std::max(6.0f, win_w - 6 - w));
  y = y < 6 ? 6 : std::min(y, std::max(6.0f, win_h - 6 - h));
  g.rect = {x, y, w, h};
  return g;
}

int lang_grid_hit(const LangGrid& g, float px, float py) {
  if (!inside(g.rect, px, py) || g.col_w <= 0) return -1;
  const int col = static_cast<int>((px - g.rect.x - kMargin) / g.col_w);
  const int row = static_cast<int>((py - g.rect.y - kMargin) / kCell);
  if (col < 0 || row < 0 || col >= g.cols || row >= g.rows) return -1;
  const int index = row + col * g.rows;
  return index < entry_count() ? index : -1;
}

int lang_grid_key(const LangGrid& g, int index, int key) {
  const int last = entry_count() - 1;
  if (key != Key::left && key != Key::right && key != Key::up && key != Key::down) return -1;
  if (index < 1) {
    if (key == Key::right) return g.rows <= last ? g.rows : 0;
    if (key == Key::down) return index == 0 ? std::min(last, 1) : 0;
    return 0;
  }
  switch (key) {
    case Key::left: return index - g.rows >= 0 ? index - g.rows : index;
    case Key::right: return index + g.rows <= last ? index + g.rows : index;
    case Key::up: return index - 1;
    default: return std::min(last, index + 1);
  }
}

int lang_grid_current() {
  const std::string& code = current_setting();
  const auto& langs = i18n::languages();
  for (size_t i = 0; i < langs.size(); ++i)
    if (langs[i].code == code) return static_cast<int>(i) + 1;
  return 0;
}

void lang_grid_pick(int index) {
  if (index < 0 || index > entry_count() - 1) return;
  const std::string code = index == 0 ? "auto" : i18n::languages()[static_cast<size_t>(index - 1)].code;
  if (host().settings) host().settings->language = code;
  i18n::set_language(code);
  request_redraw();
}

void lang_grid_draw(const LangGrid& g, int hover_index) {
  const theme::Colors* c = C();
  const gfx::Rect& r = g.rect;
  gfx::occlude(r);
  gfx::fill_round_rect({r.x, r.y + 5, r.w, r.h}, 10, 0x70000000);
  gfx::fill_round_rect_vgrad(r, 10, theme::mix(c->panel_top, c->panel_bottom, 0.15f),
                             theme::mix(c->panel_top, c->panel_bottom, 0.5f));
  gfx::stroke_round_rect(r, 10, c->border, 1);
  const int current = lang_grid_current();
  for (int i = 0; i < entry_count(); ++i) {
    const float col = static_cast<float>(i / g.rows), row = static_cast<float>(i % g.rows);
    const gfx::Rect cell{r.x + kMargin + col * g.col_w, r.y + kMargin + row * kCell, g.col_w - 2, kCell};
    if (i == hover_index) gfx::fill_round_rect(cell, 6, theme::with_alpha(c->accent, 0.28f));
    if (i == current) gfx::fill_circle(cell.x + 11, cell.y + 14, 3.5f, c->accent);
    const std::string label = ellipsize(lang_grid_label(i), 14, cell.w - 28, false);
    gfx::text({cell.x + 22, cell.y, cell.w - 26, kCell}, label, 14,
              i == hover_index || i == current ? c->text_strong : c->text, gfx::Align::left, false, true);
  }
  gfx::line(r.x + 14, r.y + 34, r.x + g.col_w - 4, r.y + 34, theme::with_alpha(c->border, 0.8f), 1);
}

bool lang_grid_mouse_moved() {
  static float lx = -1, ly = -1;
  const Input& s = *in();
  const bool moved = s.mx != lx || s.my != ly;
  lx = s.mx;
  ly = s.my;
  return moved;
}

void lang_grid_popup(float win_w, float win_h) {
  Popup& p = *popup();
  const gfx::Rect& a = p.anchor;
  const LangGrid g = lang_grid_layout(a.x + a.w + 6, a.x - 6, a.y - 4, win_w, win_h);
  p.rect = g.rect;
  if (!p.just_opened) {
    Input& s = *in();
    const int over = lang_grid_hit(g, s.mx, s.my);
    if (over >= 0 && lang_grid_mouse_moved()) p.hover = over;
    const int moved = lang_grid_key(g, p.hover, s.key);
    if (moved >= 0) {
      p.hover = moved;
      request_redraw();
    }
    int pick = -1;
    if (s.key == Key::enter && p.hover >= 0) pick = p.hover;
    else if (release_after(p.opened_at) && over >= 0 && inside(g.rect, s.press_x, s.press_y)) pick = over;
    if (pick >= 0) {
      close_grid(true);
      lang_grid_pick(pick);
      return;
    }
    if ((s.pressed && !inside(g.rect, s.press_x, s.press_y)) || s.key == Key::escape) {
      close_grid(false);
      request_redraw();
      return;
    }
  }
  lang_grid_draw(g, p.hover);
}

void w_lang_button(const char* id, const gfx::Rect& r) {
  const uint32_t me = id_of(id, 0);
  Popup& p = *popup();
  const bool hot = (!popup_blocks() && inside(r, in()->mx, in()->my) && g_active == 0) || (p.open && p.owner == me);
  if (clicked(me, r)) {
    reset_popup();
    p.open = p.just_opened = true;
    p.lang_grid = true;
    p.owner = me;
    p.anchor = r;
    p.hover = lang_grid_current();
    request_redraw();
  }
  const theme::Colors* c = C();
  button_bg(r, hot, false, false);
  const std::string label = ellipsize(lang_grid_label(lang_grid_current()), 14, r.w - 38, false);
  gfx::text({r.x + 12, r.y, r.w - 34, r.h}, label, 14, c->text, gfx::Align::left, false, true);
  chevron(r.x + r.w - 16, r.y + r.h / 2, c->text_dim, !i18n::rtl());
}

}  // namespace ui
