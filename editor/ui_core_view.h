// ui_core_view: the waveform view of the active tab: mapping between window x and frames, the
// limits of the view, zoom, scrolling, the mouse wheel and the refresh of the waveform summary after an edit.
// Threads: UI thread only. Units: x and y in logical pixels; frames as doubles (fractional view
// positions) or int64; ui::State::samples_per_px in frames per logical pixel. Nothing here fails.
#pragma once

#include <cstdint>

namespace ui {

double x_to_sample(float x);
float sample_to_x(double frame);
// Keeps frames per pixel within [1/64, whole file] and the start within the document.
void clamp_view();
// Shows the whole file at vertical zoom 1.
void wave_reset_view();
// Multiplies frames per pixel by factor, keeping the frame anchor under the same x.
void zoom_by(double factor, double anchor);
// Fits [first, end) into the wave area with 2 % margin on each side; nothing for an empty range.
void zoom_to(int64_t first, int64_t end);
// Scrolls only when frame is outside the visible span.
void scroll_to_show(int64_t frame);
// After a change of the active document's audio: summary updated, view clamped, redraw.
void wave_after_edit();
// One wheel event (mods: 1 Ctrl, 2 Shift, 4 Alt); true when the view took it.
bool wave_wheel(float x, float y, float dx, float dy, int mods);

}  // namespace ui
