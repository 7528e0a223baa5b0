// ui_menu: the menu bar and context menu as the rest of the editor reaches them: whether one is
// open, closing them, and drawing and running them in an overlay pass.
// Threads: UI thread only. Units: logical units. Nothing here fails.
#pragma once

namespace ui {

bool menu_open();
void menu_close();
// Opens menu-bar menu i (wrapped into 0..9), nothing highlighted.
void menu_open_at(int i);
// Opens the context menu at (x, y).
void menu_context(float x, float y);
// Opens the menu that holds the language entry with the language grid.
void menu_open_lang();
// The menu bar's titles (base layer).
void draw_menubar();
// Index of the menu title under (x, y), -1 none.
int menubar_hit(float x, float y);
// A key while a menu is open; true when used.
bool menu_key(int code, int mods);
// False when no menu is open (or the menus closed in this pass).
bool draw_menus(float win_w, float win_h);

}  // namespace ui
