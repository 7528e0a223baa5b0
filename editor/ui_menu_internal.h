// ui_menu_internal: what the menu files share: the entry lists, the open state, availability
// and labels. UI thread only; logical units.
#pragma once

#include <string>
#include <vector>

#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_widgets.h"

namespace ui::menus {

// Entries: > 0 a command id, the rest these.
constexpr int kSeparator = -1, kRecent = -2, kEffects = -3, kLanguage = -4;
constexpr int kMenuCount = 10;
constexpr float kRowH = 28, kSepH = 9;

struct Menu {
  const char* key;
  std::vector<int> items;
};

struct Open {
  int top = -1;
  bool context = false;
  float context_pos[2] = {0, 0};
  int hover = -1;
  int sub_hover = -1;
  bool sub_open = false;
  gfx::Rect list_rect, sub_rect;
  LangGrid grid;
  std::vector<int> items;
  uint32_t opened_at = 0;  // ui::press_mark() when the list opened
};

extern Open g;
extern std::vector<gfx::Rect> g_titles;

std::vector<Menu> menu_list();
const std::vector<int>& context_items();
// Entries of a submenu entry's list (recent: the indices of the recent files).
std::vector<int> sub_items(int entry);
bool is_sub(int entry);
bool available(int entry);
std::string item_label(int entry);
std::vector<std::string> recent_labels();
void close_all();
// Opens the submenu (or the grid) of a submenu entry when it is available.
void open_sub(int entry, int sub_hover);
float list_height(const std::vector<int>& items);
// The row index under y in a list drawn at top (-1 on a separator, a margin or outside).
int row_at(const std::vector<int>& items, float top, float y);
// Top of row index in a list drawn at top.
float row_top(const std::vector<int>& items, float top, int index);

}  // namespace ui::menus
