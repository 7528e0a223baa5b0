// Drawing layer: life cycle, the current context and every shape.
#include "toolkit/gfx_cairo.h"

#include <algorithm>
#include <cmath>

#include "toolkit/gfx_internal.h"

namespace gfx {

namespace {

cairo_t* g_cr = nullptr;

constexpr double kPi = 3.14159265358979323846;

// Degrees from twelve o'clock, clockwise, to cairo's radians from three o'clock.
double cairo_angle(float degrees) { return (static_cast<double>(degrees) - 90.0) * kPi / 180.0; }

void add_stop(cairo_pattern_t* p, double offset, uint32_t c) {
  cairo_pattern_add_color_stop_rgba(p, offset, ((c >> 16) & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
                                    (c & 0xff) / 255.0, ((c >> 24) & 0xff) / 255.0);
}

void fill_with(cairo_t* c, cairo_pattern_t* p) {
  cairo_set_source(c, p);
  cairo_fill(c);
  cairo_pattern_destroy(p);
}

void points_path(cairo_t* c, const float* pts, int n) {
  cairo_new_path(c);
  cairo_move_to(c, pts[0], pts[1]);
  for (int i = 1; i < n; ++i) cairo_line_to(c, pts[2 * i], pts[2 * i + 1]);
}

}  // namespace

cairo_t* cr() { return g_cr; }

void set_source(cairo_t* c, uint32_t colour) {
  cairo_set_source_rgba(c, ((colour >> 16) & 0xff) / 255.0, ((colour >> 8) & 0xff) / 255.0,
                        (colour & 0xff) / 255.0, ((colour >> 24) & 0xff) / 255.0);
}

void round_rect_path(cairo_t* c, const Rect& r, float radius) {
  const float rad = std::min({radius, r.w / 2, r.h / 2});
  cairo_new_path(c);
  if (!(rad > 0)) {
    cairo_rectangle(c, r.x, r.y, r.w, r.h);
    return;
  }
  const double x = r.x, y = r.y, w = r.w, h = r.h, q = rad;
  cairo_new_sub_path(c);
  cairo_arc(c, x + w - q, y + q, q, -kPi / 2, 0);
  cairo_arc(c, x + w - q, y + h - q, q, 0, kPi / 2);
  cairo_arc(c, x + q, y + h - q, q, kPi / 2, kPi);
  cairo_arc(c, x + q, y + q, q, kPi, 3 * kPi / 2);
  cairo_close_path(c);
}

cairo_pattern_t* vgrad(float y0, float y1, uint32_t top, uint32_t bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  add_stop(p, 0, top);
  add_stop(p, 1, bottom);
  return p;
}

// ---- life cycle ----------------------------------------------------------------------------

bool init(void*) {
  if (measure_context()) return true;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (!map) return false;
  set_measure_context(pango_font_map_create_context(map));
  return measure_context() != nullptr;
}

void shutdown() {
  free_images();
  free_fonts();
  set_measure_context(nullptr);
  set_context(nullptr);
}

void set_context(cairo_t* c) {
  g_cr = c;
  check_forget_inks();
}

cairo_t* context() { return g_cr; }
bool begin() { return g_cr != nullptr; }
void end() {}
void resize(int, int) {}

// ---- shapes --------------------------------------------------------------------------------

void clear(uint32_t colour) {
  if (!g_cr) return;
  cairo_save(g_cr);
  cairo_set_operator(g_cr, CAIRO_OPERATOR_SOURCE);
  set_source(g_cr, colour);
  cairo_paint(g_cr);
  cairo_restore(g_cr);
}

void fill_rect(const Rect& r, uint32_t colour) {
  if (!g_cr || !has_area(r)) return;
  cairo_new_path(g_cr);
  cairo_rectangle(g_cr, r.x, r.y, r.w, r.h);
  set_source(g_cr, colour);
  cairo_fill(g_cr);
}

void fill_round_rect(const Rect& r, float radius, uint32_t colour) {
  if (!g_cr || !has_area(r)) return;
  round_rect_path(g_cr, r, radius);
  set_source(g_cr, colour);
  cairo_fill(g_cr);
}

void stroke_round_rect(const Rect& r, float radius, uint32_t colour, float width) {
  if (!g_cr || !has_area(r)) return;
  const Rect in{r.x + width / 2, r.y + width / 2, r.w - width, r.h - width};
  round_rect_path(g_cr, in, radius);
  set_source(g_cr, colour);
  cairo_set_line_width(g_cr, width);
  cairo_stroke(g_cr);
}

void fill_circle(float cx, float cy, float r, uint32_t colour) {
  if (!g_cr || r <= 0) return;
  cairo_new_path(g_cr);
  cairo_arc(g_cr, cx, cy, r, 0, 2 * kPi);
  set_source(g_cr, colour);
  cairo_fill(g_cr);
}

void stroke_circle(float cx, float cy, float r, uint32_t colour, float width) {
  if (!g_cr || r <= 0) return;
  cairo_new_path(g_cr);
  cairo_arc(g_cr, cx, cy, r, 0, 2 * kPi);
  set_source(g_cr, colour);
  cairo_set_line_width(g_cr, width);
  cairo_stroke(g_cr);
}

void line(float x0, float y0, float x1, float y1, uint32_t colour, float width) {
  if (!g_cr) return;
  cairo_new_path(g_cr);
  cairo_move_to(g_cr, x0, y0);
  cairo_line_to(g_cr, x1, y1);
  cairo_set_line_cap(g_cr, CAIRO_LINE_CAP_ROUND);
  set_source(g_cr, colour);
  cairo_set_line_width(g_cr, width);
  cairo_stroke(g_cr);
}

void fill_rect_vgrad(const Rect& r, uint32_t top, uint32_t bottom) {
  if (!g_cr || !has_area(r)) return;
  cairo_new_path(g_cr);
  cairo_rectangle(g_cr, r.x, r.y, r.w, r.h);
  fill_with(g_cr, vgrad(r.y, r.y + r.h, top, bottom));
}

void fill_round_rect_vgrad(const Rect& r, float radius, uint32_t top, uint32_t bottom) {
  if (!g_cr || !has_area(r)) return;
  round_rect_path(g_cr, r, radius);
  fill_with(g_cr, vgrad(r.y, r.y + r.h, top, bottom));
}

void polyline(const float* points, int n, uint32_t colour, float width) {
  if (!g_cr || !points || n < 2) return;
  points_path(g_cr, points, n);
  cairo_set_line_cap(g_cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(g_cr, CAIRO_LINE_JOIN_ROUND);
  set_source(g_cr, colour);
  cairo_set_line_width(g_cr, width);
  cairo_stroke(g_cr);
}

void fill_under(const float* points, int n, float base_y, uint32_t top, uint32_t bottom) {
  if (!g_cr || !points || n < 2) return;
  float top_y = base_y;
  cairo_new_path(g_cr);
  cairo_move_to(g_cr, points[0], base_y);
  for (int i = 0; i < n; ++i) {
    cairo_line_to(g_cr, points[2 * i], points[2 * i + 1]);
    top_y = std::min(top_y, points[2 * i + 1]);
  }
  cairo_line_to(g_cr, points[2 * (n - 1)], base_y);
  cairo_close_path(g_cr);
  fill_with(g_cr, vgrad(top_y, base_y, top, bottom));
}

void push_clip(const Rect& r) {
  if (!g_cr) return;
  cairo_save(g_cr);
  cairo_new_path(g_cr);
  cairo_rectangle(g_cr, r.x, r.y, r.w, r.h);
  cairo_clip(g_cr);
}

void pop_clip() {
  if (!g_cr) return;
  cairo_restore(g_cr);
}

void fill_triangle(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t colour) {
  if (!g_cr) return;
  const float pts[6] = {x0, y0, x1, y1, x2, y2};
  points_path(g_cr, pts, 3);
  cairo_close_path(g_cr);
  set_source(g_cr, colour);
  cairo_fill(g_cr);
}

void stroke_arc(float cx, float cy, float r, float a0, float a1, uint32_t colour, float width) {
  if (!g_cr || r <= 0 || a1 - a0 <= 0) return;
  cairo_new_path(g_cr);
  if (a1 - a0 >= 360) {
    cairo_arc(g_cr, cx, cy, r, 0, 2 * kPi);
  } else {
    cairo_set_line_cap(g_cr, CAIRO_LINE_CAP_ROUND);
    cairo_arc(g_cr, cx, cy, r, cairo_angle(a0), cairo_angle(a1));
  }
  set_source(g_cr, colour);
  cairo_set_line_width(g_cr, width);
  cairo_stroke(g_cr);
}

void fill_arc_band(float cx, float cy, float r_in, float r_out, float a0, float a1, uint32_t colour) {
  if (!g_cr || r_in >= r_out || a0 >= a1) return;
  cairo_new_path(g_cr);
  cairo_arc(g_cr, cx, cy, r_out, cairo_angle(a0), cairo_angle(a1));
  cairo_arc_negative(g_cr, cx, cy, r_in, cairo_angle(a1), cairo_angle(a0));
  cairo_close_path(g_cr);
  set_source(g_cr, colour);
  cairo_fill(g_cr);
}

void fill_ellipse_radial(float cx, float cy, float rx, float ry, uint32_t inner, uint32_t outer) {
  if (!g_cr || rx <= 0 || ry <= 0) return;
  cairo_save(g_cr);
  cairo_translate(g_cr, cx, cy);
  cairo_scale(g_cr, rx, ry);
  cairo_new_path(g_cr);
  cairo_arc(g_cr, 0, 0, 1, 0, 2 * kPi);
  cairo_pattern_t* p = cairo_pattern_create_radial(0, 0, 0, 0, 0, 1);
  add_stop(p, 0, inner);
  add_stop(p, 1, outer);
  fill_with(g_cr, p);
  cairo_restore(g_cr);
}

void fill_round_rect_hstops(const Rect& r, float radius, const uint32_t* colours, const float* stops,
                            int n) {
  if (!g_cr || n <= 0 || !colours || !stops || !has_area(r)) return;
  round_rect_path(g_cr, r, radius);
  cairo_pattern_t* p = cairo_pattern_create_linear(r.x, 0, r.x + r.w, 0);
  for (int i = 0; i < n; ++i) add_stop(p, stops[i], colours[i]);
  fill_with(g_cr, p);
}

void fill_polygon(const float* points, int n, uint32_t colour) {
  if (!g_cr || !points || n < 3) return;
  points_path(g_cr, points, n);
  cairo_close_path(g_cr);
  set_source(g_cr, colour);
  cairo_fill(g_cr);
}

}  // namespace gfx
