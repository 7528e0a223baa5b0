// ui_core_internal: steps and state shared between the editor core's own files (not for the window
// shell or the dialogs). The state is one record beside ui::State: what the pointer is doing (the
// waveform drag, the marker move, the toolbar hover, the tooltip), which input routing, the
// waveform's mouse handling and the frame step write and the painters read, and the status bar's
// selection box the base painter leaves for the live layer.
// Threads: UI thread only. Units: logical units; ticks in ms of platform::ticks_ms. Nothing here
// reports a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/codec.h"
#include "editor/ui_wave.h"
#include "toolkit/gfx_cairo.h"

namespace ui {

// Cancels a running job and joins its thread without running its completion.
void abandon_job();

struct Interaction {
  // The waveform view: the drag in progress, and the last mouse position of a press or move there
  // (-1 at start), written by its mouse handling.
  WaveDrag drag = WaveDrag::drag_none;
  float mouse_x = -1, mouse_y = -1;
  // A marker move: the index being moved (-1 when none) and the list as it was at the press.
  int marker = -1;
  std::vector<codec::Marker> marker_orig;
  // The hovered and pressed toolbar button: index into ui::Layout::tools, -1 when none.
  int tool_hover = -1;
  int tool_pressed = -1;
  // The tooltip and its anchor: text set by input routing, shown by the frame step once its delay
  // has passed.
  std::string tip;
  float tip_x = 0, tip_y = 0;
  bool tip_shown = false;
  int64_t tip_since = 0;  // tick the tip text was set
  // The status bar's selection box, written by the status bar painter for the live layer.
  gfx::Rect status_sel;
};

// The one record (static storage, for the whole run).
Interaction& interaction();

}  // namespace ui
