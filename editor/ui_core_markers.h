// ui_core_markers: finding markers and bass-drum marks under the mouse, the markers around a
// position, moving a marker as one undo step, and snapping a mouse position to the tab's tempo
// result (bass-drum onsets or a beat grid of 1 to 1/16 beat).
// Threads: UI thread only. Units: x, y in logical pixels; positions in frames (int64).
// Nothing here fails; a miss is -1.
#pragma once

#include <cstdint>

#include "toolkit/gfx_cairo.h"

namespace ui {

// Index of the marker whose line or flag is under (x, y) in the marker strip, or -1.
int marker_at(float x, float y);
// Positions of the last marker at or before pos (0 when none) and the first after it (the
// document length when none).
void marker_bounds(int64_t pos, int64_t* before, int64_t* after);
// Index of the marker nearest to frame (the first of equally near ones), -1 without markers.
int nearest_marker(int64_t frame);
// Height of a bass-drum mark band in a lane: 0.14 x its height, within [8, 36].
float kick_mark_h(const gfx::Rect& lane);
// Frame of the shown bass-drum mark under (x, y), or -1.
int64_t kick_at(float x, float y);
// The frame a press or drag at (x, y) stands for (mods: 4 Alt disables snapping), within the
// document. Drags pass y = -1e9 so that a mark under the mouse does not capture them.
int64_t snap_pos(float x, float y, int mods);
// The tempo result of the active tab belongs to the document as it is now.
bool tempo_current();

// Marker move: begin on a press on marker index, follow every move, end on the release (moved:
// the mouse went more than 2 pixels sideways), which stores the move as one undo step.
void marker_move_begin(int index);
void marker_move_to(float x);
void marker_move_end(bool moved);

}  // namespace ui
