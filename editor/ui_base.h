// ui_base: the base layer's own pieces that input routing shares: the device bar's button text
// and the rows of its device popup.
// Threads: UI thread only. Units: logical units. Nothing here fails.
#pragma once

#include <string>
#include <vector>

#include "sound/audio_pulse.h"
#include "toolkit/gfx_cairo.h"

namespace ui {

// Saved device name to button text: its description, "not connected" or the system default.
std::string device_label(const std::vector<audio::Device>& devices, const std::string& name);
// Row 0 the system default, row r >= 1 device r - 1.
std::vector<std::string> device_items(const std::vector<audio::Device>& devices);
// A rounded outline in the accent colour at alpha.
void stroke_round_rect_accent(const gfx::Rect& r, float radius, float width, float alpha);

}  // namespace ui
