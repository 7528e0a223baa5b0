// ui_frame: what the window shell asks of the editor once per frame: the frame step, the window
// title, the redraw flag, queued input for extra overlay passes, the UI scale for a window size
// and the pixel scale it hands back, and the three painters of the layers.
// Threads: UI thread only. Units: window coordinates in, logical units out; the pixel scale is
// device pixels per logical unit.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

struct ViewScale {
  float scale = 1;  // UI scale s: a window coordinate is a logical unit times s
  float w = 0, h = 0;  // logical window size
};

// One frame step; true while something animates (the shell then paces frames instead of sleeping).
bool on_frame();
std::string window_title();
bool input_pending();
// The overlay alone must be repainted (a running job's box moves on; the base stays as it is).
void redraw_overlay();
bool take_overlay_dirty();
// s = clamp(min(wh / 840, ww / 1360), 0.9, 1.6) and the logical size ww / s x wh / s.
ViewScale view_for(int ww, int wh);
void set_pixel_scale(float k);
// One meter channel for one frame: the bar falls 24 dB per second, the peak hold stays 1500 ms.
// peak is linear, level and hold in dB, now and hold_until in ms; true while the level is above
// -100 dB.
bool meter_channel(float peak, float dt, int64_t now, float* level, float* hold, int64_t* hold_until);

// The base layer: the whole editor window (layout recomputed first).
void draw_base(int w, int h);
// The job box over the whole window while a background job runs (after 250 ms).
void draw_job(float w, float h);
// Whether the job box looks different from when this was last asked (it appeared, its bar or its
// percentage moved); UI thread, once per frame while a job runs.
bool job_box_moved();

}  // namespace ui
