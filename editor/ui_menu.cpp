// The menus' entries and state: the ten menu-bar menus and the context menu, their submenus,
// availability, opening and closing, and the keyboard navigation of an open menu.
#include "editor/ui_menu.h"

#include "editor/ui_core.h"
#include "editor/ui_core_cmd.h"
#include "editor/ui_core_text.h"
#include "editor/ui_menu_internal.h"
#include "settings/i18n.h"
#include "settings/settings.h"

namespace ui {
namespace menus {

Open g;
std::vector<gfx::Rect> g_titles;

std::vector<Menu> menu_list() {
  const int S = kSeparator;
  return {
      {"menu.file", {1, 2, kRecent, S, 3, 4, 5, S, 6, S, 7}},
      {"menu.edit", {19, 20, S, 21, 22, 23, 24, 25, 26, 27, 28, 29, S, 31, 32, 36, 37, S, 33, 34, 35, S, 38}},
      {"menu.view", {39, 40, 41, 42, S, 43, 44, 45, S, 46, 103, S, 104, 105, 106, 107, 108, 109, 110, S, 49, 50, S,
                     47, 48, S, kLanguage}},
      {"menu.process", {51, 52, S, 53, 54, 55, S, 56, 30, 57, 58, 59, S, 60, 61, S, 62, S, 63, 101, 102}},
      {"menu.effects", {64, 65, 66, 67, S, 68}},
      {"menu.channels", {69, 70, 71, S, 72, 73, S, 74, 75}},
      {"menu.generate", {76, 77, 78}},
      {"menu.markers", {90, 94, 93, 95, S, 91, 92, S, 97, 82, S, 96}},
      {"menu.transport", {79, 80, 83, S, 81, 82, 84, S, 85, S, 86, 87, 88, 89}},
      {"menu.help", {98, S, 99}},
  };
}

const std::vector<int>& context_items() {
  static const std::vector<int> items = {21, 22, 23, 25, 26, 28, 29, kSeparator, 31, 97, 41, kSeparator, 90,
                                         kSeparator, 51, 52, 53, 54, kSeparator, kEffects};
  return items;
}

std::vector<int> sub_items(int entry) {
  std::vector<int> out;
  if (entry == kRecent) {
    const size_t n = st().settings ? st().settings->recent.size() : 0;
    for (size_t i = 0; i < n && i < 10; ++i) out.push_back(static_cast<int>(i));
  } else if (entry == kEffects) {
    out = {cmd_fx_eq, cmd_fx_tube, cmd_fx_limiter, cmd_fx_studio};
  }
  return out;
}

bool is_sub(int entry) { return entry == kRecent || entry == kEffects || entry == kLanguage; }

bool available(int entry) {
  if (entry == kRecent) return st().settings && !st().settings->recent.empty();
  if (entry == kEffects) return cmd_enabled(cmd_fx_eq);
  if (entry == kLanguage) return true;
  return entry > 0 && cmd_enabled(entry);
}

std::string item_label(int entry) {
  if (entry == kRecent) return i18n::T("menu.recent");
  if (entry == kEffects) return i18n::T("menu.effects");
  if (entry == kLanguage) return i18n::T("language");
  return i18n::T(cmd_key(entry));
}

std::vector<std::string> recent_labels() {
  std::vector<std::string> out;
  if (!st().settings) return out;
  for (const std::string& p : st().settings->recent) {
    const size_t cut = p.find_last_of("/\\");
    out.push_back(name_text(cut == std::string::npos ? p : p.substr(cut + 1)));
  }
  return out;
}

void close_all() {
  g = Open{};
  redraw();
}

void open_sub(int entry, int sub_hover) {
  if (!available(entry)) return;
  g.sub_open = true;
  g.sub_hover = entry == kLanguage ? lang_grid_current() : sub_hover;
}

float list_height(const std::vector<int>& items) {
  float h = 8;
  for (int e : items) h += e == kSeparator ? kSepH : kRowH;
  return h;
}

int row_at(const std::vector<int>& items, float top, float y) {
  float ry = top + 4;
  for (size_t i = 0; i < items.size(); ++i) {
    const float h = items[i] == kSeparator ? kSepH : kRowH;
    if (y >= ry && y < ry + h) return items[i] == kSeparator ? -1 : static_cast<int>(i);
    ry += h;
  }
  return -1;
}

float row_top(const std::vector<int>& items, float top, int index) {
  float y = top + 4;
  for (int i = 0; i < index && static_cast<size_t>(i) < items.size(); ++i)
    y += items[static_cast<size_t>(i)] == kSeparator ? kSepH : kRowH;
  return y;
}

namespace {

bool grid_open() { return g.sub_open && g.hover >= 0 && static_cast<size_t>(g.hover) < g.items.size() &&
                          g.items[static_cast<size_t>(g.hover)] == kLanguage; }

int hovered_entry() {
  return g.hover >= 0 && static_cast<size_t>(g.hover) < g.items.size() ? g.items[static_cast<size_t>(g.hover)] : 0;
}

void run_if(int e) {
  close_all();
  if (e > 0 && cmd_enabled(e)) run(e);
}

void key_enter() {
  const int entry = hovered_entry();
  if (grid_open()) {
    const int pick = g.sub_hover;
    close_all();
    lang_grid_pick(pick);
    return;
  }
  if (g.sub_open) {
    const std::vector<int> sub = sub_items(entry);
    if (g.sub_hover < 0 || static_cast<size_t>(g.sub_hover) >= sub.size()) return;
    run_if(sub[static_cast<size_t>(g.sub_hover)] + (entry == kRecent ? cmd_recent_0 : 0));
    return;
  }
  if (entry == 0) return;
  if (is_sub(entry))
    open_sub(entry, 0);
  else if (available(entry))
    run_if(entry);
}

void key_step(int dir) {
  const int n = static_cast<int>(g.items.size());
  if (n == 0) return;
  g.sub_open = false;
  g.sub_hover = -1;
  // With nothing highlighted the first step lands on the first (Down) or the last (Up) entry.
  int index = g.hover >= 0 ? g.hover : (dir > 0 ? -1 : n);
  for (int i = 0; i < n; ++i) {
    index = ((index + dir) % n + n) % n;
    if (g.items[static_cast<size_t>(index)] != kSeparator && available(g.items[static_cast<size_t>(index)])) {
      g.hover = index;
      return;
    }
  }
}

void key_side(int key) {
  const int entry = hovered_entry();
  if (grid_open()) {
    if (key == Key::left && g.sub_hover < g.grid.rows) {
      g.sub_open = false;
      return;
    }
    const int k = lang_grid_key(g.grid, g.sub_hover, key);
    if (k >= 0) g.sub_hover = k;
    return;
  }
  if (key == Key::left) {
    if (g.sub_open)
      g.sub_open = false;
    else if (!g.context)
      menu_open_at(g.top - 1);
    return;
  }
  if (is_sub(entry) && available(entry))
    open_sub(entry, 0);
  else if (!g.context)
    menu_open_at(g.top + 1);
}

}  // namespace
}  // namespace menus

using namespace menus;

bool menu_open() { return g.top >= 0 || g.context; }

void menu_close() { close_all(); }

void menu_open_at(int i) {
  close_all();
  g.opened_at = press_mark();
  g.top = ((i % kMenuCount) + kMenuCount) % kMenuCount;
  g.items = menu_list()[static_cast<size_t>(g.top)].items;
}

void menu_context(float x, float y) {
  close_all();
  g.opened_at = press_mark();
  g.context = true;
  g.context_pos[0] = x;
  g.context_pos[1] = y;
  g.items = context_items();
}

void menu_open_lang() {
  const std::vector<Menu> all = menu_list();
  for (size_t m = 0; m < all.size(); ++m)
    for (size_t i = 0; i < all[m].items.size(); ++i)
      if (all[m].items[i] == kLanguage) {
        menu_open_at(static_cast<int>(m));
        g.hover = static_cast<int>(i);
        open_sub(kLanguage, 0);
        return;
      }
}

int menubar_hit(float x, float y) {
  for (size_t i = 0; i < g_titles.size(); ++i)
    if (inside(g_titles[i], x, y)) return static_cast<int>(i);
  return -1;
}

bool menu_key(int key, int) {
  if (!menu_open()) return false;
  switch (key) {
    case Key::escape: close_all(); return true;
    case Key::enter: key_enter(); break;
    case Key::left:
    case Key::right: key_side(key); break;
    case Key::up:
    case Key::down:
      if (grid_open()) {
        const int k = lang_grid_key(g.grid, g.sub_hover, key);
        if (k >= 0) g.sub_hover = k;
      } else {
        key_step(key == Key::up ? -1 : 1);
      }
      break;
    default: return true;
  }
  redraw();
  return true;
}

}  // namespace ui
