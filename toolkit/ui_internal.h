// ui internals shared by the widget files. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/ui_widgets.h"

namespace ui {

// Puts the popup record back to rest (an unpicked callback is dropped, not called).
void reset_popup();
// Runs and draws the language grid popup (the popup record says it is open).
void lang_grid_popup(float win_w, float win_h);
// Commits the number entry being typed into its field, exactly as Enter would, and takes the
// focus from it. Nothing when no number field is editing.
void commit_number_edit();
// Whether a number field is editing and which one.
uint32_t number_edit_owner();
// Drops the number entry without committing it.
void drop_number_edit();
// Counts overlay passes (input_frame_done ends one).
uint64_t pass_number();
// Gives the keyboard to field id; a number entry being typed in another field is committed
// first.
void take_focus(uint32_t id);
// Byte length of the UTF-8 character starting at s[i] (its first byte and the continuation
// bytes that follow it).
size_t utf8_char_len(const std::string& s, size_t i);

}  // namespace ui
