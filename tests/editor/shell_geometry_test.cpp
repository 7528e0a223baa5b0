// Where the window opens, the UI scale for a window size, and the window layout's rectangles.
#include <gtest/gtest.h>

#include "editor/app_sdl_internal.h"
#include "editor/ui_core.h"
#include "editor/ui_frame.h"
#include "editor/ui_layout.h"
#include "settings/settings.h"

namespace {

using shell::Bounds;
using shell::Geometry;
using shell::initial_geometry;

void expect_geometry(const Geometry& g, int x, int y, int w, int h, int want_x = shell::kNoWantedPos) {
  EXPECT_EQ(g.x, x);
  EXPECT_EQ(g.y, y);
  EXPECT_EQ(g.w, w);
  EXPECT_EQ(g.h, h);
  EXPECT_EQ(g.want_x, want_x);
}

TEST(ShellGeometry, FirstStartAndSavedSizes) {
  const Bounds screen{0, 0, 1920, 1040, true};
  Settings s;
  expect_geometry(initial_geometry(screen, {screen}, s), 269, 114, 1382, 811);
  expect_geometry(initial_geometry({0, 0, 1000, 640, true}, {}, s), 20, 40, 960, 560);
  for (auto [w, h] : {std::pair{799, 900}, std::pair{1000, 499}}) {
    s.win_w = w;
    s.win_h = h;
    s.win_x = 50;
    s.win_y = 50;
    expect_geometry(initial_geometry(screen, {screen}, s), 269, 114, 1382, 811);
  }
  s.win_w = 1000;
  s.win_h = 700;
  expect_geometry(initial_geometry(screen, {screen}, s), 50, 50, 1000, 700, 50);
  s.win_x = -1;
  expect_geometry(initial_geometry(screen, {screen}, s), 269, 114, 1000, 700);
}

TEST(ShellGeometry, SavedWindowOnASecondDisplayOrOnNone) {
  const Bounds left{0, 0, 1920, 1040, true}, right{1920, 0, 1280, 1000, true};
  Settings s;
  s.win_x = 2000;
  s.win_y = 20;
  s.win_w = 1600;
  s.win_h = 1200;
  // Clipped to the display it lies on, at the saved place.
  expect_geometry(initial_geometry(left, {left, {0, 0, 0, 0, false}, right}, s), 2000, 20, 1280, 1000, 2000);
  // On no display: the saved size clipped to display 0, at the default place, no position fix.
  s.win_x = 5000;
  expect_geometry(initial_geometry(left, {left, right}, s), 269, 114, 1600, 1040);
}

TEST(ShellGeometry, UiScaleForAWindowSize) {
  const ui::ViewScale small = ui::view_for(900, 560);
  EXPECT_FLOAT_EQ(small.scale, 0.9f);
  EXPECT_NEAR(small.w, 1000, 0.01);
  EXPECT_NEAR(small.h, 622.2, 0.1);
  EXPECT_FLOAT_EQ(ui::view_for(1360, 840).scale, 1.0f);
  EXPECT_FLOAT_EQ(ui::view_for(2176, 1344).scale, 1.6f);
  EXPECT_FLOAT_EQ(ui::view_for(4000, 3000).scale, 1.6f);
}

class ShellLayout : public ::testing::Test {
 protected:
  void SetUp() override { ui::init(&settings_); }
  void TearDown() override { ui::shutdown(); }
  Settings settings_;
};

void expect_rect(const gfx::Rect& r, float x, float y, float w, float h) {
  EXPECT_FLOAT_EQ(r.x, x);
  EXPECT_FLOAT_EQ(r.y, y);
  EXPECT_FLOAT_EQ(r.w, w);
  EXPECT_FLOAT_EQ(r.h, h);
}

TEST_F(ShellLayout, TheExampleWindow) {
  ui::layout(1360, 840);
  const ui::Layout& l = ui::L();
  expect_rect(l.wave, 54, 218, 1198, 532);
  expect_rect(l.meter, 1262, 126, 92, 644);
  expect_rect(l.ruler, 54, 126, 1198, 44);
  expect_rect(l.statusbar, 0, 812, 1360, 28);
  expect_rect(l.out_button, 44, 781, 350, 26);
  expect_rect(l.in_button, 634, 781, 350, 26);
  expect_rect(l.monitor, 1142, 781, 26, 26);
  EXPECT_NEAR(l.time.w, 231.2, 1e-3);
  EXPECT_NEAR(l.time.x, 1360 - 231.2 - 10, 1e-3);
  ASSERT_EQ(l.lanes.size(), 1u);  // the welcome page: one lane, the wave area
  expect_rect(l.lanes[0], 54, 218, 1198, 532);
  ASSERT_EQ(l.tabs.size(), 1u);
  EXPECT_FLOAT_EQ(l.tabs[0].x, 8);
  EXPECT_FLOAT_EQ(l.tab_close[0].x, 8 + l.tabs[0].w - 24);
  EXPECT_EQ(l.tools.size(), 25u);
}

TEST_F(ShellLayout, NarrowWindowDropsToolbarButtons) {
  ui::layout(900, 600);
  const ui::Layout& l = ui::L();
  ASSERT_FALSE(l.tools.empty());
  EXPECT_FLOAT_EQ(l.tools[0].rect.w, 28);
  EXPECT_LT(l.tools.size(), 25u);
  for (const auto& t : l.tools) EXPECT_LE(t.rect.x + 28, 900 - 180 - 158 + 1e-3);
  // The device bar at the minimum: hw = 435, bw = 225.
  expect_rect(l.in_button, 435 + 74, 541, 225, 26);
}

TEST_F(ShellLayout, ManyTabsShrinkThenScrollToTheActiveOne) {
  for (int i = 0; i < 5; ++i) ui::new_tab();
  ui::layout(1000, 700);
  const ui::Layout& l = ui::L();
  ASSERT_EQ(l.tabs.size(), 6u);
  for (const auto& t : l.tabs) EXPECT_LE(t.w, 240);
  while (ui::st().tabs.size() < 40) ui::new_tab();
  ui::layout(1000, 700);
  const float room = 1000 - 46;
  const gfx::Rect& active = l.tabs[static_cast<size_t>(ui::st().active)];
  EXPECT_FLOAT_EQ(l.tabs[0].w, 72);
  EXPECT_GE(active.x, 0);
  EXPECT_LE(active.x + active.w, 8 + room + 1e-3);
}

}  // namespace
