// The menus drawn: the menu bar in the base layer, and in each overlay pass the open list, its
// submenu or the language grid, with hover, sliding along the bar and picking by the mouse.
#include <algorithm>

#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_dialog.h"
#include "editor/ui_layout.h"
#include "editor/ui_menu.h"
#include "editor/ui_menu_internal.h"
#include "settings/i18n.h"
#include "settings/theme.h"
#include "toolkit/ui_draw.h"

namespace ui {
namespace menus {
namespace {

// The title under the pointer in the latest pass: a menu slides along the bar only when the pointer
// moves onto another title, so a pointer resting on one leaves the keys free to switch menus.
int g_pointer_title = -1;

float list_width(const std::vector<int>& items) {
  float w = 220;
  for (int e : items) {
    if (e == kSeparator) continue;
    const std::string s = e > 0 ? cmd_shortcut(e) : "";
    w = std::max(w, gfx::text_width(item_label(e), 14, false) + gfx::text_width(s, 12, false) + 70);
  }
  return std::min(w, 560.0f);
}

void tick(const gfx::Rect& e) {
  const uint32_t a = C()->accent;
  gfx::line(e.x + 9, e.y + 14, e.x + 13, e.y + 18, a, 2);
  gfx::line(e.x + 13, e.y + 18, e.x + 20, e.y + 9, a, 2);
}

void draw_list(const gfx::Rect& r, const std::vector<int>& items, int highlighted, bool recent) {
  const theme::Colors* c = C();
  gfx::occlude(r);
  gfx::fill_round_rect({r.x, r.y + 5, r.w, r.h}, 9, 0x70000000u);
  gfx::fill_round_rect_vgrad(r, 9, theme::mix(c->panel_top, c->panel_bottom, 0.15f),
                             theme::mix(c->panel_top, c->panel_bottom, 0.5f));
  gfx::stroke_round_rect(r, 9, c->border, 1);
  const std::vector<std::string> names = recent ? recent_labels() : std::vector<std::string>{};
  float y = r.y + 4;
  for (size_t i = 0; i < items.size(); ++i) {
    const int e = items[i];
    if (!recent && e == kSeparator) {
      gfx::line(r.x + 12, y + 4.5f, r.x + r.w - 12, y + 4.5f, c->border, 1);
      y += kSepH;
      continue;
    }
    const gfx::Rect row{r.x + 4, y, r.w - 8, kRowH};
    y += kRowH;
    const bool ok = recent || available(e);
    uint32_t col = c->text;
    if (static_cast<int>(i) == highlighted && ok) {
      gfx::fill_round_rect(row, 6, theme::with_alpha(c->accent, 0.28f));
      col = c->text_strong;
    } else if (!ok) {
      col = theme::with_alpha(c->text_dim, 0.55f);
    }
    if (!recent && e > 0 && cmd_checked(e)) tick(row);
    const std::string label = recent ? (static_cast<size_t>(e) < names.size() ? names[static_cast<size_t>(e)] : "")
                                     : item_label(e);
    const std::string s = !recent && e > 0 ? cmd_shortcut(e) : "";
    const float sw = s.empty() ? 0 : gfx::text_width(s, 12, false) + 4;
    gfx::text({row.x + 28, row.y, row.w - 44 - sw, kRowH}, ellipsize(label, 14, row.w - 48 - sw, false), 14, col,
              gfx::Align::left, false, true);
    if (!recent && is_sub(e))
      chevron(row.x + row.w - 14, row.y + 14, col, true);
    else if (!s.empty())
      gfx::text({row.x + row.w - 10 - sw, row.y, sw, kRowH}, s, 12,
                ok ? c->text_dim : theme::with_alpha(c->text_dim, 0.45f), gfx::Align::right, false, true);
  }
}

gfx::Rect main_rect(float win_w, float win_h) {
  const float w = list_width(g.items), h = list_height(g.items);
  float x0 = 0, y0 = 0, y = 0;
  if (g.context) {
    x0 = g.context_pos[0];
    y0 = g.context_pos[1];
    y = y0 + h > win_h - 6 ? std::max(6.0f, y0 - h) : y0;
  } else {
    const gfx::Rect& bar = L().menubar;
    x0 = static_cast<size_t>(g.top) < g_titles.size() ? g_titles[static_cast<size_t>(g.top)].x : 0;
    y0 = bar.y + bar.h + 2;
    y = y0 + h > win_h - 6 ? std::max(6.0f, win_h - 6 - h) : y0;
  }
  return {std::min(win_w - w - 6, x0), y, w, h};
}

void follow_hover(const Input* in) {
  if (!inside(g.list_rect, in->mx, in->my)) return;
  const int row = row_at(g.items, g.list_rect.y, in->my);
  if (row < 0 || row == g.hover) return;
  g.hover = row;
  g.sub_open = false;
  g.sub_hover = -1;
  const int e = g.items[static_cast<size_t>(row)];
  if (is_sub(e)) open_sub(e, -1);
}

// The submenu or grid of the highlighted entry; true when the grid picked a language.
bool draw_sub(Input* in, float win_w, float win_h) {
  g.sub_rect = {};
  if (!g.sub_open || g.hover < 0 || static_cast<size_t>(g.hover) >= g.items.size()) return false;
  const int entry = g.items[static_cast<size_t>(g.hover)];
  const gfx::Rect& list = g.list_rect;
  const float m = row_top(g.items, list.y, g.hover);
  if (entry == kLanguage) {
    g.grid = lang_grid_layout(list.x + list.w - 4, list.x + 4, m - 6, win_w, win_h);
    g.sub_rect = g.grid.rect;
    const int p = lang_grid_hit(g.grid, in->mx, in->my);
    if (p >= 0 && lang_grid_mouse_moved()) g.sub_hover = p;
    lang_grid_draw(g.grid, g.sub_hover);
    if (p >= 0 && release_after(g.opened_at) && inside(g.grid.rect, in->press_x, in->press_y)) {
      close_all();
      in->released = false;
      lang_grid_pick(p);
      return true;
    }
    return false;
  }
  const std::vector<int> sub = sub_items(entry);
  float w = 0;
  if (entry == kRecent) {
    w = 260;
    for (const std::string& n : recent_labels()) w = std::max(w, std::min(gfx::text_width(n, 14, false) + 60, 480.0f));
  } else {
    w = list_width(sub);
  }
  const float h = 8 + kRowH * static_cast<float>(sub.size());
  float x = list.x + list.w - 4;
  if (x + w > win_w - 6) x = list.x - w + 4;
  g.sub_rect = {x, std::min(win_h - 6 - h, m - 4), w, h};
  if (inside(g.sub_rect, in->mx, in->my)) {
    const int row = row_at(sub, g.sub_rect.y, in->my);
    if (row >= 0) g.sub_hover = row;
  }
  draw_list(g.sub_rect, sub, g.sub_hover, entry == kRecent);
  return false;
}

// Presses and releases; false when a press outside closed the menus.
bool buttons(Input* in) {
  if (!in->pressed && !in->released) return true;
  const bool sub_shown = g.sub_rect.w > 0;
  if (sub_shown && inside(g.sub_rect, in->mx, in->my)) {
    const int entry = g.items[static_cast<size_t>(g.hover)];
    if (release_after(g.opened_at) && entry != kLanguage) {
      const std::vector<int> sub = sub_items(entry);
      const int row = row_at(sub, g.sub_rect.y, in->my);
      if (row >= 0) {
        const int e = sub[static_cast<size_t>(row)] + (entry == kRecent ? cmd_recent_0 : 0);
        close_all();
        in->released = false;
        if (e > 0 && cmd_enabled(e)) run(e);
      }
    }
    return true;
  }
  if (inside(g.list_rect, in->mx, in->my)) {
    if (!release_after(g.opened_at)) return true;
    const int row = row_at(g.items, g.list_rect.y, in->my);
    if (row < 0) return true;
    const int e = g.items[static_cast<size_t>(row)];
    if (!is_sub(e) && available(e)) {
      close_all();
      in->released = false;
      run(e);
    }
    return true;
  }
  if (in->pressed && menubar_hit(in->mx, in->my) < 0) {
    close_all();
    in->pressed = false;
    return false;
  }
  return true;
}

}  // namespace
}  // namespace menus

using namespace menus;

void draw_menubar() {
  const gfx::Rect& bar = L().menubar;
  const theme::Colors* c = C();
  gfx::fill_rect_vgrad(bar, theme::mix(c->bg_top, 0xffffffffu, theme::dark() ? 0.03f : 0.4f), c->bg_top);
  gfx::line(bar.x, bar.y + bar.h - 0.5f, bar.x + bar.w, bar.y + bar.h - 0.5f, c->border, 1);
  logo(bar.x + 10, bar.y + 4, bar.h - 8);
  g_titles.clear();
  float x = bar.x + 10 + bar.h;
  const Input* in = ui::in();
  for (const Menu& m : menu_list()) {
    const std::string t = i18n::T(m.key);
    const float w = gfx::text_width(t, 14, false) + 22;
    const gfx::Rect r{x, bar.y + 3, w, bar.h - 6};
    const bool open = !g.context && g.top == static_cast<int>(g_titles.size());
    g_titles.push_back(r);
    if (open)
      gfx::fill_round_rect(r, 6, theme::with_alpha(c->accent, 0.3f));
    else if (inside(r, in->mx, in->my) && !dialog_open())
      gfx::fill_round_rect(r, 6, theme::with_alpha(c->text, 0.08f));
    gfx::text(r, t, 14, open ? c->text_strong : c->text, gfx::Align::center, false, true);
    x += w + 2;
  }
}

bool draw_menus(float win_w, float win_h) {
  Input* in = ui::in();
  const int title = menubar_hit(in->mx, in->my);
  const bool moved_to_title = title != g_pointer_title;
  g_pointer_title = title;
  if (!menu_open()) return false;
  if (g.context) {
    g.items = context_items();
  } else {
    const std::vector<Menu> all = menu_list();
    if (g.top < 0 || g.top >= kMenuCount) {
      close_all();
      return false;
    }
    g.items = all[static_cast<size_t>(g.top)].items;
  }
  g.list_rect = main_rect(win_w, win_h);
  if (!g.context && moved_to_title) {
    if (title >= 0 && title != g.top) {
      g.top = title;
      g.hover = g.sub_hover = -1;
      g.sub_open = false;
      redraw();
      return true;
    }
  }
  follow_hover(in);
  draw_list(g.list_rect, g.items, g.hover, false);
  if (draw_sub(in, win_w, win_h)) return true;
  return buttons(in);
}

}  // namespace ui
