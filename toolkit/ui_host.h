// ui host: what the toolkit needs from the program that runs it, kept in one plain record so the
// toolkit depends on nothing above settings. The editor fills it at start-up and whenever the
// pixel scale changes; tests fill it themselves.
// Threads: UI thread only.
// Units: pixel_scale is device pixels per logical unit.
// Failure: a missing redraw hook or settings record is simply skipped (a language pick then only
// switches the translation tables).
#pragma once

#include "settings/settings.h"

namespace ui {

struct Host {
  float pixel_scale = 1.0f;
  Settings* settings = nullptr;  // the record whose language the language grid edits
  void (*redraw)() = nullptr;    // marks the interface for a repaint
};

Host& host();
// Calls the redraw hook when one is set.
void request_redraw();

}  // namespace ui
