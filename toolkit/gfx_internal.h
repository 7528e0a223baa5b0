// gfx internals shared by the drawing layer's files: the current context, colour hand-over,
// layouts and the text check's recorder. UI thread only.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>

#include "toolkit/gfx_cairo.h"

namespace gfx {

// The current context, or null.
cairo_t* cr();
void set_source(cairo_t* c, uint32_t colour);
void round_rect_path(cairo_t* c, const Rect& r, float radius);
cairo_pattern_t* vgrad(float y0, float y1, uint32_t top, uint32_t bottom);

// The measuring context, null before init and after shutdown.
PangoContext* measure_context();
void set_measure_context(PangoContext* context);
void free_fonts();
void free_images();
// A fresh layout on the current context (with the interface language), or null without one.
PangoLayout* new_target_layout();
// A fresh layout on the measuring context, or null without one.
PangoLayout* new_measure_layout();
// The target layout while a context is current, else the measuring one.
PangoLayout* new_any_layout();
const PangoFontDescription* font_for(float size, bool bold);

// Decoded images so far, failures included.
size_t image_cache_size();

// Text check: whether texts are recorded now, and the recorder.
bool check_recording();
void check_record(double x0, double y0, double x1, double y1, const Rect& r, const std::string& text);
void check_forget_inks();

}  // namespace gfx
