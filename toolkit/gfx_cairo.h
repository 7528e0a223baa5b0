// gfx: the one drawing interface of the user interface. Free functions that draw into one
// current cairo context (set by the window shell for the length of one paint), lay out and
// measure text with Pango, and paint PNG images held in memory. Also the text layout check, a
// diagnostic that reports overflowing, cut, ellipsized and overlapping texts to the file named by
// ORVL_TEXTCHECK.
// Threads: UI thread only; all state here is unsynchronised.
// Units: logical pixels everywhere (the shell gives each surface its device scale, so nothing here
// scales). Colours are 0xAARRGGBB, straight alpha. Angles are degrees, 0 at twelve o'clock,
// growing clockwise.
// Failure: without a current context every drawing call does nothing; without the measuring
// context (before init, after shutdown) every measurement is 0. Nothing reports cairo or Pango
// errors; a PNG that cannot be decoded is never drawn. A rectangle without positive width and
// height (a window below the layout's minimum gives many) draws nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef struct _cairo cairo_t;

namespace gfx {

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

// Positive width and height (false for NaN as well).
inline bool has_area(const Rect& r) { return r.w > 0 && r.h > 0; }

enum class Align : int { left = 0, center = 1, right = 2 };

// Life cycle. init makes the measuring context from the default pango-cairo font map (false
// when there is none); shutdown frees cached fonts and images and clears the current context.
bool init(void* unused);
void shutdown();
// Makes cr current (null: none) and forgets the ink boxes of the text check. The caller keeps
// ownership of the context and its surface.
void set_context(cairo_t* cr);
cairo_t* context();
bool begin();
void end();
void resize(int w, int h);

// Shapes. A point list is n (x, y) pairs, 2n floats.
void clear(uint32_t colour);
void fill_rect(const Rect& r, uint32_t colour);
void fill_round_rect(const Rect& r, float radius, uint32_t colour);
// The stroke lies inside r: the path is r inset by half the width.
void stroke_round_rect(const Rect& r, float radius, uint32_t colour, float width);
void fill_circle(float cx, float cy, float r, uint32_t colour);
void stroke_circle(float cx, float cy, float r, uint32_t colour, float width);
void line(float x0, float y0, float x1, float y1, uint32_t colour, float width);
void fill_rect_vgrad(const Rect& r, uint32_t top, uint32_t bottom);
void fill_round_rect_vgrad(const Rect& r, float radius, uint32_t top, uint32_t bottom);
void polyline(const float* points, int n, uint32_t colour, float width);
void fill_under(const float* points, int n, float base_y, uint32_t top, uint32_t bottom);
void push_clip(const Rect& r);
void pop_clip();
void fill_triangle(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t colour);
// Clockwise from a0 to a1; a whole circle when a1 - a0 >= 360.
void stroke_arc(float cx, float cy, float r, float a0, float a1, uint32_t colour, float width);
void fill_arc_band(float cx, float cy, float r_in, float r_out, float a0, float a1, uint32_t colour);
void fill_ellipse_radial(float cx, float cy, float rx, float ry, uint32_t inner, uint32_t outer);
void fill_round_rect_hstops(const Rect& r, float radius, const uint32_t* colours, const float* stops,
                            int n);
void fill_polygon(const float* points, int n, uint32_t colour);

// Text. A text's direction is that of its first strong character; in a text that holds
// directional isolates, the first one outside them, else the interface language's.
// One line, never wrapped; may overhang r by 2 px left and right, cut beyond.
void text(const Rect& r, const std::string& text, float size, uint32_t colour, Align align, bool bold,
          bool vcenter);
// Wrapped to r.w by word (then character), regular weight, clipped to r; returns the full height.
float text_wrapped(const Rect& r, const std::string& text, float size, uint32_t colour, Align align);
float wrapped_height(const std::string& text, float size, float width);
float text_width(const std::string& text, float size, bool bold);
// The inked box of the line placed left-aligned and vertically centred in r.
Rect text_ink(const Rect& r, const std::string& text, float size, bool bold);
// Byte length of the longest prefix (whole UTF-8 characters) no wider than max_w.
size_t fit_chars(const std::string& text, float size, float max_w);

// Paints the PNG whose bytes (valid for the whole run) start at data, stretched into r. Decoded
// once per address; a failure is remembered and never retried.
void image_png(const unsigned char* data, size_t size, const Rect& r);

// Text layout check (ORVL_TEXTCHECK). check_on opens the report on first use and tells whether
// it is open; check_line appends one line; check_layer marks whether the paint in progress is
// checked; occlude forgets the recorded texts that a popup covers.
bool check_on();
void check_line(const std::string& line);
void check_layer(bool on);
void occlude(const Rect& r);

}  // namespace gfx
