// ui_wave_input: the waveform's mouse interaction as the frame step reaches it: the autoscroll of
// a selection drag beyond the wave area, and whether a drag runs and its end.
// Threads: UI thread only. Units: logical units. Nothing here fails.
#pragma once

namespace ui {

// Scrolls while a selection drag holds the mouse beyond the wave area; true when it scrolled.
bool wave_autoscroll();
bool wave_dragging();
void wave_mouse_up(float x, float y);

}  // namespace ui
