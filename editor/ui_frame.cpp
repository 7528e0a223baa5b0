// The frame functions the shell asks every frame besides the frame step: scale, title, queued input.
#include "editor/ui_frame.h"

#include <algorithm>

#include "editor/ui_core.h"
#include "editor/ui_core_text.h"
#include "settings/i18n.h"
#include "toolkit/ui_host.h"
#include "toolkit/ui_widgets.h"

namespace ui {

ViewScale view_for(int ww, int wh) {
  const float w = static_cast<float>(ww), h = static_cast<float>(wh);
  const float s = std::clamp(std::min(h / 840.0f, w / 1360.0f), 0.9f, 1.6f);
  return {s, w / s, h / s};
}

void set_pixel_scale(float k) {
  st().pixel_scale = k > 0 ? k : 1.0f;
  host().pixel_scale = st().pixel_scale;
}

std::string window_title() {
  const State& s = st();
  if (!s.has_doc) return "Orvantel";
  const doc::Document& d = *D();
  std::string t = d.name.empty() ? i18n::T("doc.untitled") : name_text(d.name);
  if (d.dirty) t += " *";
  return t + " \xE2\x80\x94 Orvantel";
}

bool input_pending() { return !in()->queue.empty(); }

namespace {
bool g_overlay_dirty = false;
}  // namespace

void redraw_overlay() { g_overlay_dirty = true; }

bool take_overlay_dirty() {
  const bool was = g_overlay_dirty;
  g_overlay_dirty = false;
  return was;
}

}  // namespace ui
