// ui_live: the live layer: the plain list of primitives (waveform lanes, fills, lines, meter
// columns, text runs) that the editor and the top dialog describe anew every frame and the
// compositor draws from cached textures, and the editor core's part of it: the output meter, the
// device-bar meters, the status bar's selection text, the tooltip and the running time.
// Threads: UI thread only; a view is built and drawn in the same frame. Units: logical units;
// colours 0xAARRGGBB; levels in dB. Nothing here fails.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_draw.h"

namespace ui {

// One waveform lane (one shown channel): per device-pixel column the y of maximum, minimum and
// the RMS band, or a sample polyline when zoomed in that far.
struct WaveLane {
  gfx::Rect rect;
  float x0 = 0;
  float step = 1;
  std::vector<float> top, bottom, rms_top, rms_bottom;
  uint32_t color = 0;
  bool dim = false;
  std::vector<float> points;  // x, y pairs; empty in column mode
};

struct Fill {
  gfx::Rect rect;
  uint32_t color = 0;
};

struct Line {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  uint32_t color = 0;
  float width = 1;
};

// A segmented level-meter column.
struct Column {
  gfx::Rect rect;
  int lit = 0;    // lit segments from the bottom
  int peak = -1;  // peak-hold segment from the bottom, -1 none
  bool clip = false;
};

struct LiveView {
  std::vector<WaveLane> lanes;  // clipped to clip
  std::vector<Fill> fills;
  std::vector<Line> lines;
  std::vector<Column> columns;
  std::vector<TextRun> texts;
  gfx::Rect clip;
};

// The frame's live primitives of the editor.
LiveView live_view();
// Appends a two-row horizontal level meter (left row, then right) for dB levels and holds.
void meter_h(LiveView* view, const gfx::Rect& rect, const float levels[2], const float holds[2]);

}  // namespace ui

namespace ui {

// The waveform view's primitives, appended first.
void wave_live(LiveView* view);

}  // namespace ui
