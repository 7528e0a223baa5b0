// The one popup: the record, the list popup and the combo box that opens it.
#include <algorithm>
#include <utility>

#include "toolkit/ui_draw.h"
#include "toolkit/ui_host.h"
#include "toolkit/ui_internal.h"
#include "toolkit/ui_widgets.h"

namespace ui {

namespace {

Popup g_pop;

constexpr float kRow = 30;

struct ListGeom {
  int n = 0, rows = 1;
  gfx::Rect rect;
};

ListGeom list_geometry(float win_w, float win_h) {
  ListGeom g;
  g.n = static_cast<int>(g_pop.items.size());
  float w0 = g_pop.anchor.w;
  for (const std::string& item : g_pop.items) w0 = std::max(w0, gfx::text_width(item, 14, false) + 44);
  const float w = std::min(win_w - 20, w0);
  const gfx::Rect& a = g_pop.anchor;
  const float room_below = win_h - (a.y + a.h) - 12;
  const float need = std::min(240.0f, kRow * static_cast<float>(g.n) + 8);
  bool below = true;
  float room = room_below;
  if (room_below < need) {
    const float room_above = a.y - 12;
    below = !(room_below < room_above);
    room = below ? room_below : room_above;
  }
  g.rows = std::min(g.n, static_cast<int>((room - 8) / kRow));
  float h = 0;
  if (g.rows <= 1) {
    g.rows = 1;
    h = 38;
  } else {
    h = kRow * static_cast<float>(g.rows) + 8;
  }
  g_pop.scroll = std::clamp(g_pop.scroll, 0, std::max(0, g.n - g.rows));
  const float x = std::min(win_w - 10 - w, a.x);
  const float y = below ? a.y + a.h + 4 : a.y - 4 - h;
  g.rect = {x, y, w, h};
  return g;
}

void pick_row(int i) {
  if (g_pop.selected && *g_pop.selected != i) {
    *g_pop.selected = i;
    g_pop.picked = true;
    g_pop.picked_owner = g_pop.owner;
  }
  g_pop.open = false;
  if (g_pop.on_pick) {
    auto call = std::move(g_pop.on_pick);
    g_pop.on_pick = nullptr;
    call(i);
  }
  request_redraw();
}

// The pass's input for an open list; false when the list closed.
bool list_input(const ListGeom& g) {
  Input& s = *in();
  const gfx::Rect& r = g.rect;
  const bool over = inside(r, s.mx, s.my);
  if (s.wheel != 0 && over) {
    g_pop.scroll += s.wheel > 0 ? -1 : 1;
    g_pop.scroll = std::clamp(g_pop.scroll, 0, std::max(0, g.n - g.rows));
  }
  int row = -1;
  if (over) {
    const int k = g_pop.scroll + static_cast<int>((s.my - r.y - 4) / kRow);
    // Only a row that is showing: the bottom margin must not reach a row scrolled out of view.
    if (k >= 0 && k < g.n && k - g_pop.scroll < g.rows) row = k;
  }
  if (row >= 0) g_pop.hover = row;
  if (s.key == Key::down) g_pop.hover = std::min(g.n - 1, g_pop.hover + 1);
  if (s.key == Key::up) g_pop.hover = std::max(0, g_pop.hover - 1);
  if (s.key == Key::enter && g_pop.hover >= 0) {
    pick_row(g_pop.hover);
    return false;
  }
  if (release_after(g_pop.opened_at) && row >= 0 && inside(r, s.press_x, s.press_y)) {
    pick_row(row);
    return false;
  }
  if ((s.pressed && !inside(r, s.press_x, s.press_y)) || s.key == Key::escape) {
    g_pop.open = false;
    s.pressed = false;
    s.key = 0;
    request_redraw();
    return false;
  }
  return true;
}

void list_draw(const ListGeom& g) {
  const theme::Colors* c = C();
  const gfx::Rect& r = g.rect;
  gfx::occlude(r);
  gfx::fill_round_rect({r.x, r.y + 4, r.w, r.h}, 10, 0x66000000);
  gfx::fill_round_rect(r, 10, theme::mix(c->panel_top, c->panel_bottom, 0.3f));
  gfx::stroke_round_rect(r, 10, c->border, 1);
  for (int i = 0; i < g.rows; ++i) {
    const int k = g_pop.scroll + i;
    if (k >= g.n) break;
    const gfx::Rect row{r.x + 4, r.y + 4 + kRow * static_cast<float>(i), r.w - 8, kRow};
    if (k == g_pop.hover) gfx::fill_round_rect(row, 6, theme::with_alpha(c->accent, 0.25f));
    const bool chosen = g_pop.selected && k == *g_pop.selected;
    if (chosen) gfx::fill_circle(row.x + 12, row.y + 15, 3.5f, c->accent);
    const std::string label = ellipsize(g_pop.items[static_cast<size_t>(k)], 14, row.w - 34, false);
    gfx::text({row.x + 24, row.y, row.w - 30, kRow}, label, 14, chosen ? c->text_strong : c->text,
              gfx::Align::left, false, true);
  }
  if (g.rows < g.n) {
    const float thumb_h = static_cast<float>(g.rows) * r.h / static_cast<float>(g.n);
    const float y = r.y + 4 +
                    static_cast<float>(g_pop.scroll) * (r.h - thumb_h) / static_cast<float>(std::max(1, g.n - g.rows));
    gfx::fill_round_rect({r.x + r.w - 6, y, 3, thumb_h - 8}, 1.5f, c->text_dim);
  }
}

void open_with(uint32_t owner, const gfx::Rect& anchor, const std::vector<std::string>& items, int selected) {
  reset_popup();
  g_pop.open = g_pop.just_opened = true;
  g_pop.owner = owner;
  g_pop.anchor = anchor;
  g_pop.items = items;
  g_pop.value = g_pop.hover = selected;
  g_pop.selected = &g_pop.value;
}

}  // namespace

Popup* popup() { return &g_pop; }

void reset_popup() {
  g_pop = Popup{};
  g_pop.opened_at = press_mark();
}

bool w_popup_open() { return g_pop.open; }

void w_close_popups() { g_pop.open = false; }

void open_list_popup(const gfx::Rect& anchor, const std::vector<std::string>& items, int selected,
                     std::function<void(int)> on_pick) {
  open_with(id_of("#list-popup", 0), anchor, items, selected);
  g_pop.on_pick = std::move(on_pick);
  request_redraw();
}

bool w_combo(const char* id, const gfx::Rect& r, const std::vector<std::string>& items, int* index) {
  const uint32_t me = id_of(id, 0);
  const Input& s = *in();
  const bool hot = (!popup_blocks() && inside(r, s.mx, s.my) && g_active == 0) || (g_pop.open && g_pop.owner == me);
  if (clicked(me, r) && !items.empty()) {
    open_with(me, r, items, *index);
    request_redraw();
  }
  const theme::Colors* c = C();
  button_bg(r, hot, false, false);
  const bool valid = *index >= 0 && static_cast<size_t>(*index) < items.size();
  text_fit({r.x + 12, r.y, r.w - 36, r.h}, valid ? items[static_cast<size_t>(*index)] : std::string(), 14, 9,
           c->text, gfx::Align::left, false);
  chevron(r.x + r.w - 16, r.y + r.h / 2, c->text_dim, false);
  if (g_pop.picked && g_pop.picked_owner == me) {
    *index = g_pop.value;
    g_pop.picked = false;
    request_redraw();  // the face above still shows the old row
    return true;
  }
  return false;
}

void w_draw_popups(float win_w, float win_h) {
  if (!g_pop.open) return;
  if (g_pop.lang_grid) {
    lang_grid_popup(win_w, win_h);
    return;
  }
  const ListGeom g = list_geometry(win_w, win_h);
  g_pop.rect = g.rect;
  if (!g_pop.just_opened && !list_input(g)) return;
  list_draw(g);
}

}  // namespace ui
