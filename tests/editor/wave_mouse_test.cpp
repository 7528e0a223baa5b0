// The waveform's mouse interaction: every drag kind, the channel chosen by the lane quarter,
// double and right clicks, the welcome page's buttons and the pointer shapes.
#include "editor/ui_core_internal.h"
#include "editor/ui_core_markers.h"
#include "editor/ui_input.h"
#include "editor/ui_menu.h"
#include "editor/ui_wave.h"
#include "tests/editor/editor_test_util.h"
#include "toolkit/ui_widgets.h"

namespace {

using editor_test::EditorFixture;
using editor_test::ramp;
using editor_test::show_audio;

constexpr int kLeft = 1, kRight = 3;

class WaveMouse : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    show_audio(ramp(2, 100000));
    ui::st().samples_per_px = 10;  // 10000 frames across 1000 pixels
    ui::st().view_start = 0;
  }
  void TearDown() override {
    ui::wave_mouse_up(0, 0);
    EditorFixture::TearDown();
  }
  static void drag(float x0, float y0, float x1, float y1, int mods = 0) {
    ASSERT_TRUE(ui::wave_mouse_down(x0, y0, kLeft, mods, 1));
    ui::wave_mouse_move(x1, y1, mods);
    ui::wave_mouse_up(x1, y1);
  }
  static doc::Selection& sel() { return ui::D()->selection; }
  static float fx(int64_t frame) { return ui::sample_to_x(static_cast<double>(frame)); }
};

TEST_F(WaveMouse, LaneQuarterChoosesTheChannel) {
  const gfx::Rect a = ui::L().lanes[0], b = ui::L().lanes[1];
  struct Case {
    float y;
    int mask;
  } cases[] = {{a.y + 5, 1}, {a.y + 0.3f * a.h, 3}, {b.y + 0.5f * b.h, 3}, {b.y + b.h - 5, 2}, {a.y + a.h + 2, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(ui::mask_at(c.y), c.mask) << c.y;
    sel() = {0, 0, 3};
    drag(fx(1000), c.y, fx(3000), c.y);
    EXPECT_EQ(sel().mask, c.mask) << c.y;
    EXPECT_EQ(sel().start, 1000);
    EXPECT_EQ(sel().end, 3000);
  }
  editor_test::show_audio(ramp(1, 100000));
  ui::st().samples_per_px = 10;
  drag(fx(1000), b.y + b.h - 5, fx(2000), b.y + b.h - 5);
  EXPECT_EQ(sel().mask, 1);  // mono: always the one channel
}

TEST_F(WaveMouse, SelectionDragAndEdgeDragsSwapPastTheAnchor) {
  const float y = 300;
  drag(fx(3000), y, fx(1000), y);  // drawn right to left
  EXPECT_EQ(sel().start, 1000);
  EXPECT_EQ(sel().end, 3000);
  drag(fx(1000) + 3, y, fx(5000), y);  // the start edge, dragged past the end
  EXPECT_EQ(sel().start, 3000);
  EXPECT_EQ(sel().end, 5000);
  drag(fx(5000) - 4, y, fx(4000), y);  // the end edge
  EXPECT_EQ(sel().start, 3000);
  EXPECT_EQ(sel().end, 4000);
  EXPECT_EQ(sel().mask, 3);  // edge drags keep the mask
}

TEST_F(WaveMouse, ShiftClickDoubleClickAndRightClick) {
  const float y = 300;
  sel() = {2000, 2000, 3};
  drag(fx(6000), y, fx(6000), y, ui::Mod::shift);  // from the cursor to the click
  EXPECT_EQ(sel().start, 2000);
  EXPECT_EQ(sel().end, 6000);
  drag(fx(2500), y, fx(2500), y, ui::Mod::shift);  // nearer the start: the start moves
  EXPECT_EQ(sel().start, 2500);
  EXPECT_EQ(sel().end, 6000);
  // Right click inside keeps the selection, outside moves the cursor (unsnapped).
  EXPECT_TRUE(ui::wave_mouse_down(fx(4000), y, kRight, 0, 1));
  ui::menu_close();
  EXPECT_EQ(sel().end, 6000);
  EXPECT_TRUE(ui::wave_mouse_down(54 + 900.04f, y, kRight, 0, 1));
  ui::menu_close();
  EXPECT_EQ(sel().start, 9000);
  EXPECT_EQ(sel().end, 9000);
  // A double click in the top quarter of the left lane selects the whole left channel.
  const gfx::Rect a = ui::L().lanes[0];
  ASSERT_TRUE(ui::wave_mouse_down(fx(3000), a.y + 4, kLeft, 0, 1));
  ASSERT_TRUE(ui::wave_mouse_down(fx(3000), a.y + 4, kLeft, 0, 2));
  EXPECT_FALSE(ui::wave_dragging());
  EXPECT_EQ(sel().start, 0);
  EXPECT_EQ(sel().end, 100000);
  EXPECT_EQ(sel().mask, 1);
}

TEST_F(WaveMouse, OverviewThumbAndPageClicks) {
  const gfx::Rect r = ui::L().ruler;
  ui::st().samples_per_px = 1;  // 1000 frames visible
  ASSERT_TRUE(ui::wave_mouse_down(r.x + 4 + (r.w - 8) / 2, r.y + 5, kLeft, 0, 1));
  EXPECT_EQ(ui::interaction().drag, ui::WaveDrag::drag_overview);
  EXPECT_NEAR(ui::st().view_start, 50000 - 500, 1);  // centred on the middle of the file
  ui::wave_mouse_up(0, 0);
  ui::LiveView v;
  ui::wave_live(&v);  // lays out the thumb
  const gfx::Rect t = ui::L().thumb, bar = ui::L().scrollbar;
  ASSERT_TRUE(ui::wave_mouse_down(t.x + 5, t.y + 2, kLeft, 0, 1));
  EXPECT_EQ(ui::interaction().drag, ui::WaveDrag::drag_thumb);
  ui::wave_mouse_move(bar.x + bar.w - t.w + 5, t.y + 2, 0);
  EXPECT_NEAR(ui::st().view_start, 99000, 1);  // at the end
  ui::wave_mouse_up(0, 0);
  ui::st().view_start = 50000;
  ui::wave_live(&v);
  const double before = ui::st().view_start;
  ASSERT_TRUE(ui::wave_mouse_down(bar.x + 2, bar.y + 3, kLeft, 0, 1));  // left of the thumb
  EXPECT_NEAR(ui::st().view_start, before - 900, 1e-6);
}

TEST_F(WaveMouse, StripCursorMarkerMoveAndCursorHandle) {
  const gfx::Rect m = ui::L().marker_strip;
  sel() = {1000, 5000, 1};
  drag(fx(3000), m.y + 8, fx(3500), m.y + 8);
  EXPECT_EQ(sel().start, 3500);  // the cursor follows the strip drag
  EXPECT_EQ(sel().end, 3500);
  EXPECT_EQ(sel().mask, 3);
  ui::D()->markers = {{2000, "a"}};
  const size_t undo = ui::D()->undo_steps.size();
  drag(fx(2000), m.y + m.h - 10, fx(2000) + 100, m.y + m.h - 10);
  EXPECT_EQ(ui::D()->markers[0].position, 3000);
  EXPECT_EQ(ui::D()->undo_steps.size(), undo + 1);
  // The bottom cursor handle in the wave area moves the cursor instead of selecting.
  sel() = {4000, 4000, 3};
  const gfx::Rect last = ui::L().lanes.back();
  EXPECT_TRUE(ui::cursor_handle_at(fx(4000) + 5, last.y + last.h - 5));
  EXPECT_EQ(ui::wave_cursor(fx(4000) + 5, last.y + last.h - 5), ui::Cursor::resize_we);
  drag(fx(4000) + 5, last.y + last.h - 5, fx(7000), last.y + last.h - 5);
  EXPECT_EQ(sel().start, 7000);
  EXPECT_EQ(sel().end, 7000);
}

TEST_F(WaveMouse, PointerShapes) {
  sel() = {1000, 3000, 3};
  EXPECT_EQ(ui::wave_cursor(fx(1000) + 2, 300), ui::Cursor::resize_we);
  EXPECT_EQ(ui::wave_cursor(fx(2000), 300), ui::Cursor::ibeam);
  EXPECT_EQ(ui::wave_cursor(400, ui::L().ruler.y + 5), ui::Cursor::hand);
  EXPECT_EQ(ui::wave_cursor(400, ui::L().scrollbar.y + 5), ui::Cursor::hand);
  EXPECT_EQ(ui::wave_cursor(10, 10), ui::Cursor::arrow);
}

TEST_F(WaveMouse, WelcomePageButtons) {
  ui::st().has_doc = false;
  ui::L().welcome_new = {100, 100, 120, 40};
  ui::L().recent.clear();
  EXPECT_FALSE(ui::wave_mouse_down(50, 50, kLeft, 0, 1));
  EXPECT_EQ(ui::wave_cursor(110, 110), ui::Cursor::hand);
  EXPECT_EQ(ui::wave_cursor(50, 50), ui::Cursor::arrow);
  EXPECT_FALSE(ui::wave_mouse_down(110, 110, kRight, 0, 1));  // only the left button
  EXPECT_TRUE(ui::wave_mouse_down(110, 110, kLeft, 0, 1));
  EXPECT_TRUE(ui::st().has_doc);  // "New file" made a document
}

TEST_F(WaveMouse, AutoscrollFollowsASelectionDragBeyondTheEdge) {
  ui::st().view_start = 50000;
  ASSERT_TRUE(ui::wave_mouse_down(fx(55000), 300, kLeft, 0, 1));
  ui::wave_mouse_move(1054 + 40, 300, 0);  // 40 pixels right of the wave area
  EXPECT_TRUE(ui::wave_autoscroll());
  EXPECT_NEAR(ui::st().view_start, 50000 + 40 * 0.5 * 10, 1e-6);
  EXPECT_GT(sel().end, 60000);
  ui::wave_mouse_up(0, 0);
  EXPECT_FALSE(ui::wave_autoscroll());
}

}  // namespace
