// View mapping: limits, zoom about an anchor, zoom to a range, scrolling to show a frame, the
// wheel, and the summary refresh after an edit.
#include <cmath>

#include "editor/ui_core_view.h"
#include "tests/editor/editor_test_util.h"

namespace {

using editor_test::EditorFixture;
using editor_test::ramp;
using editor_test::show_audio;

class View : public EditorFixture {};

ui::State& S() { return ui::st(); }

TEST_F(View, ClampLimits) {
  struct Case {
    int64_t frames;
    float width;
    double spp, start;
    double want_spp, want_start;
  } cases[] = {
      {0, 1000, 1e12, 5, 1.0001 / 64, 0},             // empty document: counts as one frame
      {1000, 1000, 1e-9, -3, 1.0 / 64, 0},             // at most 64 pixels per frame
      {1000000, 1000, 5000, 0, 1000.1, 0},             // whole file plus a hair
      {1000000, 1000, 100, 999000, 100, 900000},       // start kept inside the document
      {1000000, 0.5f, 1e12, 0, 1.0001 * 1000000, 0},   // a width of at most 1 counts as 1
      {10, 1000, 10, 0, 1.0001 / 64, 0},               // the upper limit never below 1.0001/64
  };
  for (const Case& c : cases) {
    show_audio(ramp(1, c.frames));
    ui::L().wave.w = c.width;
    S().samples_per_px = c.spp;
    S().view_start = c.start;
    ui::clamp_view();
    EXPECT_NEAR(S().samples_per_px, c.want_spp, 1e-9 * c.want_spp) << c.frames << " " << c.spp;
    EXPECT_NEAR(S().view_start, c.want_start, 1e-6) << c.frames << " " << c.start;
  }
}

TEST_F(View, MappingBothWays) {
  show_audio(ramp(2, 480000));
  S().samples_per_px = 10;
  S().view_start = 1000;
  EXPECT_DOUBLE_EQ(ui::x_to_sample(54), 1000);
  EXPECT_DOUBLE_EQ(ui::x_to_sample(154), 2000);
  EXPECT_FLOAT_EQ(ui::sample_to_x(2000), 154);
}

TEST_F(View, ZoomAboutAnAnchorKeepsItInPlaceAndStopsAtTheLimits) {
  show_audio(ramp(2, 4800000));
  S().samples_per_px = 100;
  S().view_start = 100000;
  const double anchor = 130000;
  const float x = ui::sample_to_x(anchor);
  ui::zoom_by(0.5, anchor);
  EXPECT_DOUBLE_EQ(S().samples_per_px, 50);
  EXPECT_NEAR(ui::sample_to_x(anchor), x, 1e-3);
  for (int i = 0; i < 40; ++i) ui::zoom_by(0.5, anchor);
  EXPECT_DOUBLE_EQ(S().samples_per_px, 1.0 / 64);
  for (int i = 0; i < 80; ++i) ui::zoom_by(2, anchor);
  EXPECT_DOUBLE_EQ(S().samples_per_px, 1.0001 * 4800);
  EXPECT_EQ(S().view_start, 0);
}

TEST_F(View, ZoomToARangeWithMargins) {
  show_audio(ramp(2, 4800000));
  ui::zoom_to(100000, 200000);
  EXPECT_DOUBLE_EQ(S().samples_per_px, 1.04 * 100000 / 1000);
  EXPECT_DOUBLE_EQ(S().view_start, 98000);
  for (auto [a, b] : {std::pair<int64_t, int64_t>{5000, 5000}, {9000, 5000}}) {
    ui::zoom_to(a, b);
    EXPECT_DOUBLE_EQ(S().view_start, 98000);
  }
}

TEST_F(View, ScrollToShowOnlyOutsideTheSpan) {
  show_audio(ramp(2, 4800000));
  S().samples_per_px = 100;  // span 100000
  S().view_start = 200000;
  for (int64_t f : {200000, 300000}) {
    ui::scroll_to_show(f);
    EXPECT_EQ(S().view_start, 200000) << f;
  }
  ui::scroll_to_show(300001);
  EXPECT_DOUBLE_EQ(S().view_start, 290001);
  ui::scroll_to_show(5000);
  EXPECT_EQ(S().view_start, 0);
}

TEST_F(View, Wheel) {
  show_audio(ramp(2, 4800000));
  const float wx = 554, wy = 300, rx = 554, ry = 140;
  struct Case {
    float x, y, dx, dy;
    int mods;
    double want_spp, want_start;
    float want_vzoom;
  } cases[] = {
      {wx, wy, 0, 1, 0, 80, 110000, 1},          // zoom in about the frame under the mouse
      {wx, wy, 0, -1, 0, 125, 87500, 1},         // zoom out
      {wx, wy, 0, 1, 1, 100, 100000, 1.25f},     // Ctrl: vertical zoom
      {wx, wy, 0, -1, 3, 100, 100000, 1},        // Ctrl+Shift: vertical zoom, never below 1
      {wx, wy, 0, 1, 2, 100, 94000, 1},          // Shift: scroll by -dy
      {wx, wy, 2, 1, 1, 100, 112000, 1},         // dx scrolls whatever the modifiers
      {rx, ry, 0, 1, 1, 100, 94000, 1},          // over the ruler Ctrl scrolls
      {60, 630, -1, 0, 0, 100, 94000, 1},        // over the scroll bar
  };
  for (const Case& c : cases) {
    S().samples_per_px = 100;
    S().view_start = 100000;
    S().vzoom = 1;
    EXPECT_TRUE(ui::wave_wheel(c.x, c.y, c.dx, c.dy, c.mods));
    EXPECT_NEAR(S().samples_per_px, c.want_spp, 1e-9) << c.x << "," << c.y << " " << c.dy << " " << c.mods;
    EXPECT_NEAR(S().view_start, c.want_start, 1e-3) << c.x << "," << c.y << " " << c.dy << " " << c.mods;
    EXPECT_FLOAT_EQ(S().vzoom, c.want_vzoom);
    EXPECT_FALSE(S().follow_suspended) << "not playing";
  }
  S().vzoom = 60;
  ui::wave_wheel(wx, wy, 0, 1, 1);
  EXPECT_EQ(S().vzoom, 64.0f);
  EXPECT_FALSE(ui::wave_wheel(10, 10, 0, 1, 0));
  S().has_doc = false;
  EXPECT_FALSE(ui::wave_wheel(wx, wy, 0, 1, 0));
}

TEST_F(View, AfterAnEditTheSummaryFollowsTheDocument) {
  show_audio(ramp(2, 100000));
  Channels loud(2, std::vector<float>(1000, 0.9f));
  ASSERT_TRUE(ui::D()->overwrite(5000, loud, 3, "cmd.paste_over", {}));
  S().dirty = false;
  ui::wave_after_edit();
  EXPECT_TRUE(S().dirty);
  EXPECT_FLOAT_EQ(ui::active_tab().peaks.column(*ui::D(), 1, 0, 100000).max, 0.9f);
  Channels none(2);
  ASSERT_TRUE(ui::D()->replace(0, 90000, std::move(none), "cmd.delete", {}));
  S().samples_per_px = 1e6;
  ui::wave_after_edit();
  EXPECT_DOUBLE_EQ(S().samples_per_px, 1.0001 * 10);
}

}  // namespace
