// ui draw: the drawing kit of the interface. Hardware-style faces (buttons, rack panels with
// screws, display wells, switches, lamps, the dialog card, the rotary knob, the logo), the 27
// icons in a flat and a shaded style, glyph runs and meter columns for the live layer, and the
// single-line fitting functions every painter uses to keep labels in their boxes.
// Threads: UI thread only, inside a paint (painters) or anywhere on the UI thread (measuring).
// Units: logical pixels; angles in degrees, 0 at twelve o'clock, clockwise. Painters read the
// active palette anew on every call and keep no state; the only caches are the glyph widths.
// Failure: nothing fails; without a current context painters draw nothing, without a measuring
// context widths are 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/theme.h"
#include "toolkit/gfx_cairo.h"

namespace ui {

// ---- look -----------------------------------------------------------------------------------

// The active palette.
const theme::Colors* C();
// A menu label made a dialog title: the key's text without a trailing "…", then "...".
std::string title_text(const char* key);
// A length rounded to whole device pixels (at least one).
float snap(float v);

void button_bg(const gfx::Rect& r, bool hover, bool pressed, bool primary);
void chevron(float x, float y, uint32_t colour, bool right);
void screw(float cx, float cy, float angle);
// accent 0: no accent strip; screws only from 60 x 40, turned by seed.
void rack_panel(const gfx::Rect& r, uint32_t accent, bool on, int seed);
void display_well(const gfx::Rect& r, float radius);
void toggle_switch(const gfx::Rect& r, bool on, bool hover);
void lamp(float cx, float cy, uint32_t colour, bool on, float r);
void card(const gfx::Rect& r);
// Pointer angle of a knob position 0..1: -135 .. +135 degrees.
float knob_angle(float value);
void draw_knob(float cx, float cy, float r, float value, uint32_t colour, bool bipolar, bool on, bool hot);
void logo(float x, float y, float size);

// ---- icons ----------------------------------------------------------------------------------

// Ints: the toolbar table holds these numbers.
struct IconId {
  enum : int {
    new_file = 0, open_file = 1, save_file = 2, undo = 3, redo = 4, cut = 5, copy = 6, paste = 7,
    home = 8, back = 9, play = 10, pause = 11, stop = 12, forward = 13, end = 14, loop = 15,
    record = 16, zoom_in = 17, zoom_out = 18, zoom_sel = 19, zoom_all = 20, follow = 21,
    trash = 22, trim = 23, speaker = 24, mic = 25, paste_mix = 26
  };
  static constexpr int count = 27;
};

enum class InkKind : int { normal = 0, hot = 1, disabled = 2 };

// The ink every colour of a shaded icon passes through.
struct Ink {
  InkKind kind = InkKind::normal;
  uint32_t operator()(uint32_t colour) const;
};

// Flat line icon in one colour, centred on (cx, cy), filling about 2 x size. Unknown ids draw
// nothing.
void icon(int id, float cx, float cy, float size, uint32_t colour);
// Shaded toolbar picture of the same subject.
void icon_rich(int id, float cx, float cy, float size, InkKind kind);

// ---- glyph runs, meter columns, fitting ---------------------------------------------------

// A line of text for the live layer, split into glyphs; the three lists have equal length.
struct TextRun {
  float x = 0, y = 0, h = 0, size = 0;
  uint32_t color = 0;
  bool bold = false;
  std::vector<std::string> glyphs;  // one character each, or the whole text when it needs shaping
  std::vector<float> offsets;       // from x
  std::vector<float> widths;
};

// Segment geometry of a level-meter column at the current pixel scale.
struct ColumnGeom {
  float width = 0, seg = 0, pitch = 0;
  int count = 0;
};

enum class ColumnKind : int { unlit = 0, lit = 1, peak = 2 };

TextRun make_run(const std::string& text, float size, float x, float y, float h, uint32_t colour,
                 gfx::Align align, float box_w, bool bold);
float glyph_width(const std::string& glyph, float size, bool bold);
float run_width(const std::string& text, float size, bool bold);
// Texts with combining marks, complex scripts or direction isolates stay one glyph.
bool needs_shaping(const std::string& text);
// One glyph in white into (0, 0, w + 8, h), for the compositor's glyph texture.
void paint_glyph(const std::string& glyph, float size, float w, float h, bool bold);
ColumnGeom column_geom(float w, float h);
void paint_column(ColumnKind kind, float w, float h);
void paint_logo(float size);
std::string ellipsize(const std::string& text, float size, float max_w, bool bold);
std::string ellipsize_left(const std::string& text, float size, float max_w);
// Shrinks from max_size in 0.5 steps, then ellipsizes, then draws one line vertically centred.
void text_fit(const gfx::Rect& r, const std::string& text, float max_size, float min_size, uint32_t colour,
              gfx::Align align, bool bold);

// Size of the glyph-width cache (for tests of its bound).
size_t glyph_cache_size();

}  // namespace ui
