// Popups and combo boxes: placement, scrolling, keys, the pick reaching the combo a pass later,
// a press outside closing the list and being swallowed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/i18n.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_host.h"
#include "toolkit/ui_widgets.h"

namespace {

std::vector<std::string> items(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("Item " + std::to_string(i));
  return v;
}

class Popups : public tk::WidgetTest<800, 600> {
 protected:
  // One overlay pass: the widgets, then the popup.
  template <class F>
  void pass(F&& widgets) {
    widgets();
    ui::w_draw_popups(800, 600);
    tk::end_pass();
  }
};

TEST_F(Popups, PlacementBelowOrAboveAndRowCount) {
  struct Case {
    float anchor_y, anchor_h;
    int n;
    bool below;
    int rows;
    float h;
  };
  const Case cases[] = {
      {70, 30, 20, true, 16, 488},     // room below 488 is used in full
      {500, 30, 20, false, 16, 488},   // more room above
      {285, 30, 20, true, 8, 248},     // equal room (273 each): below
      {100, 30, 3, true, 3, 98},       {560, 30, 3, false, 3, 98},
      {585, 10, 1, false, 1, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor_y);
    const gfx::Rect anchor{100, c.anchor_y, 120, c.anchor_h};
    ui::open_list_popup(anchor, items(c.n), 0, nullptr);
    pass([] {});
    const gfx::Rect r = ui::popup()->rect;
    EXPECT_FLOAT_EQ(r.h, c.h);
    EXPECT_FLOAT_EQ(r.y, c.below ? anchor.y + anchor.h + 4 : anchor.y - 4 - c.h);
    EXPECT_FLOAT_EQ(r.x, 100);
    EXPECT_EQ(static_cast<int>((r.h - 8) / 30), c.rows);
    ui::w_close_popups();
  }
  // Near the right edge the list moves left; it is never wider than the window less 20.
  ui::open_list_popup({760, 100, 30, 30}, {std::string(200, 'W')}, 0, nullptr);
  pass([] {});
  EXPECT_FLOAT_EQ(ui::popup()->rect.w, 780);
  EXPECT_FLOAT_EQ(ui::popup()->rect.x, 10);
}

TEST_F(Popups, WheelScrollsOneRowPerStepWithinTheLastPage) {
  ui::open_list_popup({100, 70, 120, 30}, items(20), 0, nullptr);  // 16 of 20 rows
  pass([] {});
  const gfx::Rect r = ui::popup()->rect;
  for (int i = 0; i < 6; ++i) {
    tk::move(r.x + 10, r.y + 50);
    tk::wheel(-3);
    pass([] {});
  }
  EXPECT_EQ(ui::popup()->scroll, 4);
  tk::move(r.x + 10, r.y + 50);
  tk::wheel(1);
  pass([] {});
  EXPECT_EQ(ui::popup()->scroll, 3);
  tk::move(r.x + 10, r.y + 4 + 30 * 2 + 5);  // the third visible row is item 5
  pass([] {});
  EXPECT_EQ(ui::popup()->hover, 5);
  tk::move(r.x + 10, r.y + r.h - 2);  // the bottom margin shows no row
  pass([] {});
  EXPECT_EQ(ui::popup()->hover, 5);
}

TEST_F(Popups, ComboGetsThePickOnePassLaterAndNotForTheChosenRow) {
  const gfx::Rect combo{100, 100, 160, 30};
  const auto list = items(5);
  int index = 1;
  bool changed = false;
  auto widgets = [&] { changed = ui::w_combo("#fmt", combo, list, &index); };
  tk::press(110, 110);
  pass(widgets);
  tk::release(110, 110);
  pass(widgets);
  ASSERT_TRUE(ui::w_popup_open());
  EXPECT_EQ(ui::popup()->hover, 1);
  const gfx::Rect r = ui::popup()->rect;
  // The release of the opening click never picks; now pick row 3.
  const float row3 = r.y + 4 + 30 * 3 + 10;
  tk::press(r.x + 20, row3);
  pass(widgets);
  tk::release(r.x + 20, row3);
  pass(widgets);
  EXPECT_FALSE(ui::w_popup_open());
  EXPECT_FALSE(changed);
  EXPECT_EQ(index, 1);
  // The pass that takes the pick drew the face with the old row: it asks for one more.
  static int redraws = 0;
  ui::host().redraw = [] { ++redraws; };
  pass(widgets);
  ui::host().redraw = nullptr;
  EXPECT_TRUE(changed);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(redraws, 1);
  pass(widgets);
  EXPECT_FALSE(changed);
  // Picking the chosen row closes the list and reports nothing.
  tk::press(110, 110);
  tk::release(110, 110);
  pass(widgets);
  tk::key(ui::Key::enter);
  pass(widgets);
  EXPECT_FALSE(ui::w_popup_open());
  pass(widgets);
  EXPECT_FALSE(changed);
  EXPECT_EQ(index, 3);
}

// A list opened by a press can come to lie under the pointer (a chooser near the window's edge):
// that press's release, in the same pass or the next, picks nothing; a later click does.
TEST_F(Popups, TheReleaseOfTheOpeningPressNeverPicks) {
  const gfx::Rect anchor{100, 70, 120, 30};
  for (const bool same_pass : {false, true}) {
    SCOPED_TRACE(same_pass);
    int picked = -1;
    const float x = 150, y = anchor.y + anchor.h + 4 + 4 + 30 + 10;  // where row 1 will be
    tk::press(x, y);
    ui::open_list_popup(anchor, items(3), 0, [&](int i) { picked = i; });
    if (same_pass) tk::release(x, y);
    pass([] {});
    if (!same_pass) {
      tk::release(x, y);
      pass([] {});
    }
    ASSERT_TRUE(ui::inside(ui::popup()->rect, x, y));
    EXPECT_TRUE(ui::w_popup_open());
    EXPECT_EQ(picked, -1);
    tk::press(x, y);
    pass([] {});
    tk::release(x, y);
    pass([] {});
    EXPECT_FALSE(ui::w_popup_open());
    EXPECT_EQ(picked, 1);
  }
}

TEST_F(Popups, KeysMoveTheHighlightAndEnterPicks) {
  int picked = -1;
  ui::open_list_popup({100, 100, 120, 30}, items(3), -1, [&](int i) { picked = i; });
  pass([] {});
  EXPECT_EQ(ui::popup()->hover, -1);
  tk::key(ui::Key::up);
  pass([] {});
  EXPECT_EQ(ui::popup()->hover, 0);
  for (int i = 0; i < 4; ++i) {
    tk::key(ui::Key::down);
    pass([] {});
  }
  EXPECT_EQ(ui::popup()->hover, 2);
  tk::key(ui::Key::enter);
  pass([] {});
  EXPECT_EQ(picked, 2);
  EXPECT_FALSE(ui::w_popup_open());
  // The same row as the current one still calls back; Escape closes without a pick.
  picked = -1;
  ui::open_list_popup({100, 100, 120, 30}, items(3), 1, [&](int i) { picked = i; });
  pass([] {});
  tk::key(ui::Key::enter);
  pass([] {});
  EXPECT_EQ(picked, 1);
  picked = -1;
  ui::open_list_popup({100, 100, 120, 30}, items(3), 1, [&](int i) { picked = i; });
  pass([] {});
  tk::key(ui::Key::escape);
  pass([] {});
  EXPECT_FALSE(ui::w_popup_open());
  EXPECT_EQ(picked, -1);
  EXPECT_EQ(ui::in()->key, 0);
}

TEST_F(Popups, PressOutsideClosesTheListAndPressesNothingElse) {
  const gfx::Rect button{400, 400, 100, 30};
  int clicks = 0;
  auto widgets = [&] { clicks += ui::w_button("#under", button, "Under", false, true); };
  ui::open_list_popup({100, 100, 120, 30}, items(3), 0, nullptr);
  pass(widgets);
  tk::press(410, 410);
  widgets();
  ui::w_draw_popups(800, 600);
  EXPECT_FALSE(ui::w_popup_open());
  EXPECT_FALSE(ui::in()->pressed);
  tk::end_pass();
  tk::release(410, 410);
  pass(widgets);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(ui::g_active, 0u);
}

TEST_F(Popups, ComboWithAnIndexOutOfRangeShowsNothingChosen) {
  const gfx::Rect combo{100, 100, 160, 30};
  const auto list = items(4);
  int index = 9;
  tk::press(110, 110);
  tk::release(110, 110);
  pass([&] { ui::w_combo("#c", combo, list, &index); });
  ASSERT_TRUE(ui::w_popup_open());
  EXPECT_EQ(ui::popup()->hover, 9);
  EXPECT_EQ(*ui::popup()->selected, 9);
  // An empty list never opens.
  ui::w_close_popups();
  std::vector<std::string> none;
  int zero = 0;
  tk::press(110, 110);
  tk::release(110, 110);
  pass([&] { ui::w_combo("#e", combo, none, &zero); });
  EXPECT_FALSE(ui::w_popup_open());
}

}  // namespace
