// ui_wave: the waveform view as drawn and touched: its static part of the base layer (wells,
// overview, level grid, channel badges or the welcome page), its live primitives (lanes, ruler,
// markers, cursor, selection, overview window, playhead, thumb) and its mouse interaction.
// Threads: UI thread only, except that the lanes of a stereo document are built by two threads
// at once inside wave_live (joined before it returns). Units: logical units; frames as int64 or
// fractional doubles. Nothing here fails: a lane thread that cannot be started is replaced by
// building that lane on the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/ui_input.h"
#include "editor/ui_live.h"
#include "editor/ui_wave_input.h"
#include "core/doc.h"

namespace ui {

enum class WaveDrag : int {
  drag_none = 0,
  drag_select = 1,
  drag_sel_start = 2,
  drag_sel_end = 3,
  drag_overview = 4,
  drag_thumb = 5,
  drag_strip_cursor = 6,
  drag_marker = 7,
  drag_cursor_handle = 8,
};

// Base layer part of the waveform area; on the welcome page it also lays out the buttons and the
// recent-file rows into ui::Layout.
void wave_draw_base();

// Mouse. buttons 1 left, 2 other, 3 right; mods 1 Ctrl, 2 Shift, 4 Alt.
bool wave_mouse_down(float x, float y, int button, int mods, int clicks);
void wave_mouse_move(float x, float y, int mods);

bool cursor_handle_at(float x, float y);
Cursor wave_cursor(float x, float y);
// The channel mask a selection begun at height y gets (1 left, 2 right, 3 both).
int mask_at(float y);

// Frames of a document (0 without channels).
inline int64_t frames_of(const doc::Document& d) {
  return d.channels.empty() ? 0 : static_cast<int64_t>(d.channels[0].size());
}

// The colour of lane `lane` of a document with `channels` channels (mono, left, right).
uint32_t channel_color(size_t lane, size_t channels);

// Lane building, shared with tests and the benchmark: fills lanes for the current view, layout
// and document (one per shown channel). force_inline builds a stereo pair on this thread.
void build_lanes(std::vector<WaveLane>* lanes, bool force_inline);
// The time ruler, the markers and the scroll-bar thumb (also stores ui::Layout::thumb).
void ruler_live(LiveView* view);
// The ruler's major step in seconds for this many seconds per 110 pixels.
double nice_step(double seconds);
// The ruler's label of t seconds for a major step.
std::string ruler_label(double t, double major);

}  // namespace ui
