// ui_dialogs: the modal dialogs drawn on one card: the card kit (frame, row labels, the bottom
// button row and the key tests), the message and question dialogs, and the editing dialogs
// (gain, normalisation, fade, generator, mix-paste, statistics, tempo change, resampling).
// The editor reaches them only through its service slots; install_dialogs fills those slots at
// start-up.
// Threads: UI thread only. A dialog's long work runs as the editor's background job and holds
// copies of the dialog's values, never the dialog.
// Units: logical pixels, frames (int64), dB and dBFS, LUFS, Hz, BPM.
// Failure: the kit cannot fail; dialogs report what goes wrong through a message dialog titled
// "err.title" (memory, a failed step) or the status line (a cancelled job).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/ops.h"
#include "editor/ui_dialog.h"
#include "toolkit/gfx_cairo.h"

namespace ui {

// ---- card kit --------------------------------------------------------------------------------

// The card of one pass and its content area (below the title, 26 px in from both sides).
struct Card {
  gfx::Rect rect;
  float x = 0, y = 0, w = 0;
};

// Dims the window and draws the card (at most the window less 30 px) with its title.
Card begin_card(float win_w, float win_h, float want_w, float want_h, const std::string& title);
// A row label at the content's left, top at y.
void label(const Card& card, float y, const std::string& text);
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
