// ui_input: where the window shell hands the translated input: keys with the editor's key codes
// and modifier bits, typed text, mouse and wheel in logical coordinates, and the cursor to show.
// Threads: UI thread only. Units: logical units; key codes, modifier bits and buttons as in
// toolkit/ui_widgets.h (ui::Key, ui::Mod, ui::Button). Nothing here fails.
#pragma once

#include <string>

namespace ui {

enum class Cursor : int { arrow = 0, hand = 1, ibeam = 2, resize_we = 3, move = 4 };

// True when the key was used or queued.
bool on_key(int code, int mods);
void on_text(const std::string& utf8);
void on_mouse_move(float x, float y, int mods);
void on_mouse_down(float x, float y, int button, int mods, int clicks);
void on_mouse_up(float x, float y, int button);
void on_wheel(float x, float y, float dx, float dy, int mods);
void on_mouse_leave();
Cursor cursor_at(float x, float y);
// A text or number field has the keyboard focus.
bool wants_text_input();

}  // namespace ui
