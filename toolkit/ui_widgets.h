// ui widgets: the immediate-mode widgets. Each is a free function called once per overlay pass
// with an identity string, a rectangle and a pointer to the value it edits; it draws itself,
// reads the pass's input record and returns true when clicked or changed. Between passes only the
// input record, the identities of the active (mouse) and focused (keyboard) widget, the number
// field's edit buffer and the one popup survive.
// Threads: UI thread only; nothing here takes a lock.
// Units: logical pixels; key codes and modifier bits as the window shell translates them.
// Failure: nothing fails; without a current context widgets still react but draw nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/gfx_cairo.h"

namespace ui {

// Key codes of the editor: characters keep their code, named keys from 256. These three stay
// ints: key codes share their range with characters, modifiers are bits, buttons are numbers.
// Key's are members rather than enumerators, which clang would count as shadowing ui::enter().
struct Key {
  static constexpr int escape = 256, enter = 257, backspace = 258, del = 259, tab = 260, home = 261,
                       end = 262, left = 263, right = 264, up = 265, down = 266, page_up = 267,
                       page_down = 268, f1 = 269, f12 = 280, insert = 281, menu = 282;
};
struct Mod {
  enum : int { ctrl = 1, shift = 2, alt = 4 };
};
struct Button {
  enum : int { left = 1, other = 2, right = 3 };
};

// The input of one overlay pass, filled by the editor's input handlers.
struct Input {
  struct Ev {
    int key = 0;  // 0: a text event
    int mods = 0;
    std::string text;
  };
  float mx = -1, my = -1;  // -1, -1: outside the window
  bool down = false;
  bool pressed = false;
  bool released = false;
  int clicks = 0;
  int button = 0;
  float wheel = 0;  // positive: up
  int key = 0;      // a widget that consumes the key sets it to 0
  int mods = 0;
  std::vector<Ev> queue;
  std::string text;
  float press_x = 0, press_y = 0;
  uint32_t presses = 0;  // every button press so far, counted as it arrives
};

Input* in();
// Moves at most one queued event into the record (a run of text events as one text); only when
// the pass has no key and no text yet.
void input_take_event();
// Ends a pass: clears the per-pass fields, releases the active widget once the button is up.
void input_frame_done();

extern uint32_t g_active;  // the widget holding the mouse, 0 = none
extern uint32_t g_focus;   // the field holding the keyboard, 0 = none

uint32_t id_of(const char* id, int index);
bool inside(const gfx::Rect& r, float x, float y);
bool hover(const gfx::Rect& r);
bool clicked(uint32_t id, const gfx::Rect& r);
// Menus and popups take this mark when they open; release_after(mark) holds in a pass whose release
// ends a press made after it. So the press that opened a list, and its release, never pick from it,
// even when the list comes to lie under the pointer.
uint32_t press_mark();
bool release_after(uint32_t mark);
// An open popup that was not opened in this pass takes the mouse from every other widget.
bool popup_blocks();
// Forgets the active and focused widget and drops a number entry still being typed (its
// dialog may already be gone). The dialog stack calls it whenever dialogs are pushed or popped.
void reset_focus();

// ---- buttons, toggles, value controls --------------------------------------------------

bool w_button(const char* id, const gfx::Rect& r, const std::string& label, bool primary, bool enabled);
bool w_icon_button(const char* id, const gfx::Rect& r, int icon, bool selected, bool enabled);
bool w_toggle(const char* id, const gfx::Rect& r, const std::string& label, bool* value);
bool w_check(const char* id, const gfx::Rect& r, const std::string& label, bool* value);
bool w_radio(const char* id, int index, const gfx::Rect& r, const std::string& label, int* value);
bool w_slider(const char* id, const gfx::Rect& r, float* value, float lo, float hi, float def,
              const std::function<std::string(float)>& format, bool log);
bool w_knob(const char* id, int index, float cx, float cy, float radius, float* value, float def,
            uint32_t color, const std::string& label, const std::string& value_text, bool bipolar, bool on);
bool w_vfader(const char* id, int index, const gfx::Rect& r, float* value, float lo, float hi, float def,
              uint32_t color);

// ---- number and text fields ------------------------------------------------------------

bool w_number(const char* id, const gfx::Rect& r, float* value, float lo, float hi, float step, int decimals,
              const std::string& unit);
bool w_text(const char* id, const gfx::Rect& r, std::string* text, size_t max_chars, bool autofocus);

// ---- popups and combo boxes ------------------------------------------------------------

struct Popup {
  bool open = false;
  bool just_opened = false;
  uint32_t owner = 0;
  gfx::Rect anchor;
  std::vector<std::string> items;
  int* selected = nullptr;
  int hover = -1;
  int scroll = 0;
  gfx::Rect rect;
  bool picked = false;
  uint32_t picked_owner = 0;
  std::function<void(int)> on_pick;
  int value = -1;
  bool lang_grid = false;
  uint32_t opened_at = 0;  // press_mark() when it opened
};

// The one popup record (for the dialog stack and tests).
Popup* popup();
bool w_popup_open();
void w_close_popups();
void open_list_popup(const gfx::Rect& anchor, const std::vector<std::string>& items, int selected,
                     std::function<void(int)> on_pick);
bool w_combo(const char* id, const gfx::Rect& r, const std::vector<std::string>& items, int* index);
// Draws and runs the open popup at the end of an overlay pass.
void w_draw_popups(float win_w, float win_h);

// ---- language grid ---------------------------------------------------------------------

struct LangGrid {
  gfx::Rect rect;
  int rows = 0;
  int cols = 0;
  float col_w = 0;
};

LangGrid lang_grid_layout(float x, float x_alt, float y, float win_w, float win_h);
int lang_grid_hit(const LangGrid& grid, float px, float py);
int lang_grid_key(const LangGrid& grid, int index, int key);
int lang_grid_current();
void lang_grid_pick(int index);
void lang_grid_draw(const LangGrid& grid, int hover);
bool lang_grid_mouse_moved();
void w_lang_button(const char* id, const gfx::Rect& r);

}  // namespace ui
