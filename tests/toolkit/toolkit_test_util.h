// Test helpers for the toolkit: a pinned private font configuration, image-surface canvases at a
// pixel scale with pixel probes, and scripted input passes.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/i18n.h"
#include "toolkit/gfx_cairo.h"
#include "toolkit/ui_widgets.h"

namespace tk {

// Sets FONTCONFIG_FILE to a private configuration (DejaVu as "Sans", Noto for the scripts DejaVu
// lacks), before fontconfig is first used; then gfx::init.
void pin_fonts();

// The build folder (beside the program), where galleries and contact sheets go.
std::string build_dir();

// An ARGB32 image surface of w x h logical units at the given pixel scale, made current.
class Canvas {
 public:
  Canvas(int w, int h, double scale = 1.0, uint32_t background = 0);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Device pixel (premultiplied ARGB as cairo stores it).
  uint32_t at(int px, int py);
  uint8_t alpha(int px, int py) { return static_cast<uint8_t>(at(px, py) >> 24); }
  // Number of device pixels with any alpha inside the device rectangle [x0, x1) x [y0, y1).
  int inked(int x0, int y0, int x1, int y1);
  int inked() { return inked(0, 0, pw_, ph_); }
  // Bounding box of inked device pixels: x0, y0, x1 (exclusive), y1 (exclusive); all -1 if none.
  struct Box {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  };
  Box ink_box();
  void clear();
  bool same_pixels(Canvas& other);
  void save(const std::string& path);
  int pw() const { return pw_; }
  int ph() const { return ph_; }
  cairo_t* cr() { return cr_; }
  cairo_surface_t* surface() { return surface_; }

 private:
  int pw_, ph_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// Scripted overlay passes: set the record's fields for one event, run the widgets, end the pass.
void reset_input();
void move(float x, float y);
void press(float x, float y, int clicks = 1, int button = 1);
void release(float x, float y);
void key(int code, int mods = 0);
void type(const std::string& text);
void wheel(float steps);
// Ends one pass as the dialog stack does.
void end_pass();

// A widget test: English texts, the input record fresh before and after, and a canvas of w x h.
template <int w, int h>
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::set_language("en");
    reset_input();
  }
  void TearDown() override { reset_input(); }
  Canvas canvas{w, h};
};

// Device pixels of the rectangles a and b (logical units, the same size) are all equal.
bool same_region(Canvas& canvas, const gfx::Rect& a, const gfx::Rect& b, double scale = 1.0);

// The text layout check, in a child process of this test program (the check reads its report
// path once per process): runs the named test again with ORVL_TK_CHILD=name and the report in a
// private folder, and returns the report's lines. The child's failures fail the caller, and so
// does a report that does not end with the child's "== end".
std::vector<std::string> text_check_in_child(const std::string& name, const std::string& filter);
// This test program's path.
std::string self_exe();
// The child's name when this process is such a child, "" otherwise.
std::string child_name();
// The report's lines that say a text ran out of its box, was shortened or hit a neighbour.
std::vector<std::string> text_faults(const std::vector<std::string>& lines);
// The lines of a text, without their newlines.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace tk
