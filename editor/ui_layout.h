// ui_layout: the rectangles of the editor window, recomputed from the logical window size at
// every repaint of the base layer and read by every drawing and hit-testing function of the
// editor through ui::L(). UI thread only; logical units. Nothing here fails: before the first
// layout pass every rectangle is empty.
#pragma once

#include <string>
#include <vector>

#include "toolkit/gfx_cairo.h"

namespace ui {

struct Layout {
  struct Tool {
    gfx::Rect rect;
    int id = 0;  // command id
  };
  gfx::Rect menubar, toolbar, ruler, marker_strip, wave, scrollbar, statusbar, meter, gutter, devbar, out_button,
      out_meter, in_button, in_meter, monitor;
  std::vector<gfx::Rect> lanes;
  gfx::Rect time, bpm;
  std::vector<Tool> tools;
  gfx::Rect thumb;
  gfx::Rect welcome_open, welcome_new, welcome_record;
  gfx::Rect tabstrip, new_tab;
  std::vector<gfx::Rect> tabs;
  std::vector<gfx::Rect> tab_close;
  std::vector<gfx::Rect> recent;
};

// The one layout record (empty until the first layout pass).
Layout& L();
// Recomputes the record for a logical window of w x h (once per base repaint), then clamps the
// view to the new wave width.
void layout(float w, float h);
// The text of tab i (0-based, below the tab count): the shown document's name, the file name of a
// session file still pending, or the empty tab's text.
std::string tab_label(size_t i);

}  // namespace ui
