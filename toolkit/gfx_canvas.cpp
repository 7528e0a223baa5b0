// Offscreen canvases over cairo image surfaces.
#include "toolkit/gfx_canvas.h"

#include <cairo.h>

#include "toolkit/gfx_cairo.h"

namespace gfx {

struct Canvas {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

Canvas* canvas_new(int w, int h, double scale) {
  if (w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_set_device_scale(s, scale, scale);
  return new Canvas{s, nullptr};
}

void canvas_free(Canvas* c) {
  if (!c) return;
  if (c->cr) {
    if (context() == c->cr) set_context(nullptr);
    cairo_destroy(c->cr);
  }
  cairo_surface_destroy(c->surface);
  delete c;
}

void canvas_begin(Canvas* c) {
  if (!c) return;
  if (c->cr) cairo_destroy(c->cr);
  c->cr = cairo_create(c->surface);
  cairo_save(c->cr);
  cairo_set_operator(c->cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(c->cr);
  cairo_restore(c->cr);
  set_context(c->cr);
}

void canvas_end(Canvas* c) {
  if (!c) return;
  if (context() == c->cr) set_context(nullptr);
  if (c->cr) cairo_destroy(c->cr);
  c->cr = nullptr;
  cairo_surface_flush(c->surface);
}

uint32_t* canvas_pixels(Canvas* c) {
  return c ? reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(c->surface)) : nullptr;
}
int canvas_stride(const Canvas* c) { return c ? cairo_image_surface_get_stride(c->surface) : 0; }
int canvas_width(const Canvas* c) { return c ? cairo_image_surface_get_width(c->surface) : 0; }
int canvas_height(const Canvas* c) { return c ? cairo_image_surface_get_height(c->surface) : 0; }

}  // namespace gfx
