// ui_dialogs: the modal dialogs drawn on one card: the card kit (frame, the content's rows,
// columns, labels and fields, the bottom button row and the key tests), the message and question
// dialogs, and the editing dialogs (gain, normalisation, fade, generator, mix-paste, statistics,
// tempo change, resampling).
// The editor reaches them only through its service slots; install_dialogs fills those slots at
// start-up.
// Threads: UI thread only. A dialog's long work runs as the editor's background job and holds
// copies of the dialog's values, never the dialog.
// Units: logical pixels, frames (int64), dB and dBFS, LUFS, Hz, BPM.
// Failure: the kit cannot fail; dialogs report what goes wrong through a message dialog titled
// "err.title" (memory, a failed step) or the status line (a cancelled job).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ops.h"
#include "editor/ui_dialog.h"
#include "toolkit/gfx_cairo.h"

namespace ui {

// ---- card kit --------------------------------------------------------------------------------

// The inset of a card's content from both sides, shared by the effect cards.
constexpr float kCardPad = 26;
// A label/field row's height, its label's width, and where its field starts from the row's left
// by default.
constexpr float kFieldRowH = 34, kLabelW = 220, kFieldX = 260;
// The height of a note line (12 px text); notes stack at this pitch.
constexpr float kNoteH = 22;

// The card of one pass and its content area (below the title, kCardPad in from both sides).
struct Card {
  gfx::Rect rect;
  float x = 0, y = 0, w = 0;
};

// The content of a card taken row by row from the top: x and w span the content, y is the top of
// the next row.
struct Rows {
  float x = 0, y = 0, w = 0;
};

// Dims the window and draws the card (at most the window less 30 px) with its title.
Card begin_card(float win_w, float win_h, float want_w, float want_h, const std::string& title);
// The card's content rows, the first one `down` below the content's top.
Rows rows_of(const Card& card, float down = 0);
// The next row, h high across the content; the row after it starts gap below this one.
gfx::Rect next_row(Rows* rows, float h, float gap = 0);
// Column i of n equal columns of row.
gfx::Rect split_row(const gfx::Rect& row, int i, int n);
// The centre of column i of n equal columns across r, inset from both its sides.
float column_centre(const gfx::Rect& r, float inset, int i, int n);
// The left edge of a box w wide that ends inset in from r's right edge.
float from_right(const gfx::Rect& r, float inset, float w);
// A dim 14 px label in box, shrunk down to 9 px to fit its width.
void label(const gfx::Rect& box, const std::string& text);
// Where a row's label goes: the row's left kLabelW.
gfx::Rect label_box(const gfx::Rect& row);
// Draws the row's label and returns its field: field_x in from the row's left, field_w wide, as
// high as the row.
gfx::Rect field_of(const gfx::Rect& row, const std::string& label_text, float field_w,
                   float field_x = kFieldX);
// The next row as a note line: 12 px text across the content in colour.
void note(Rows* rows, const std::string& text, uint32_t colour);
// The 12 px line just above the content that names what the dialog acts on, and how far below
// the content's top the rows under it start.
void scope_line(const Card& card, const std::string& text);
constexpr float kBelowScope = 18;
// Button i of a bottom row of fixed 140 px buttons on card, the first rightmost, at the height of
// the kit's own bottom row (the file dialogs' rows).
gfx::Rect fixed_button_rect(const gfx::Rect& card, int i);
// Where button i of the bottom row sits: the first label rightmost, the others to its left.
gfx::Rect button_rect(const Card& card, const std::vector<std::string>& labels, int i);
// Draws and runs the bottom row; the index of the button clicked in this pass, else -1.
int buttons(const Card& card, const std::vector<std::string>& labels, bool primary_enabled);
// "%+.1f dB".
std::string db1(float db);
// The shared rule of the bottom row and the keys: Enter or button 0 runs the primary action
// while it is enabled, Escape or any other button closes without acting.
enum class Answer { stay, primary, close };
Answer button_rule(const Card& card, const std::vector<std::string>& labels, bool primary_enabled);
// Escape / Enter in this pass, with no field focused and no popup open; never consumes the key.
bool esc();
bool enter();

// ---- message and question --------------------------------------------------------------------

class Message : public Dialog {
 public:
  Message(std::string title_text, std::string body)
      : title(std::move(title_text)), text(std::move(body)) {}
  bool draw(float w, float h) override;
  std::string title, text;
};

class Confirm : public Dialog {
 public:
  bool draw(float w, float h) override;
  std::string title, text;
  std::vector<std::string> buttons;
  std::function<void(int)> on_choice;  // gets the chosen index once; may be empty
};

void open_message_dialog(const std::string& title, const std::string& text);
void open_confirm_dialog(const std::string& title, const std::string& text,
                         const std::vector<std::string>& labels,
                         std::function<void(int)> on_choice);

// ---- editing dialogs -------------------------------------------------------------------------

void open_gain_dialog();
void open_normalize_dialog();
void open_fade_dialog();
// No wave: silence; else the tone or noise dialog with that wave chosen.
void open_generate_dialog(std::optional<ops::Wave> wave);
void open_mix_paste_dialog();
void open_stats_dialog();
void open_tempo_dialog();
void open_resample_dialog();

// Puts these dialogs into the editor's service slots, keeping the slots other modules filled.
void install_dialogs();

}  // namespace ui
