// Buttons, toggles and value controls driven by scripted passes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "settings/i18n.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_widgets.h"

namespace {

class Widgets : public tk::WidgetTest<400, 300> {};

std::string fmt(float v) { return std::to_string(v); }

TEST_F(Widgets, ButtonClicksOnReleaseInsideAndNeverWhenDisabled) {
  const gfx::Rect r{10, 10, 100, 32};
  int clicks = 0;
  tk::press(20, 20);
  clicks += ui::w_button("#ok", r, "OK", true, true);
  tk::end_pass();
  EXPECT_EQ(ui::g_active, ui::id_of("#ok", 0));
  tk::release(25, 22);
  clicks += ui::w_button("#ok", r, "OK", true, true);
  tk::end_pass();
  EXPECT_EQ(clicks, 1);
  // Disabled: press and release inside in one pass give nothing and no hover face.
  tk::Canvas idle(200, 60), hovered(200, 60);
  gfx::set_context(idle.cr());
  tk::move(-1, -1);
  EXPECT_FALSE(ui::w_button("#off", {10, 10, 100, 32}, "Off", false, false));
  tk::end_pass();
  gfx::set_context(hovered.cr());
  tk::press(20, 20);
  tk::release(20, 20);
  EXPECT_FALSE(ui::w_button("#off", {10, 10, 100, 32}, "Off", false, false));
  tk::end_pass();
  EXPECT_TRUE(idle.same_pixels(hovered));
  EXPECT_FALSE(ui::w_icon_button("#ico", r, ui::IconId::play, false, false));
}

TEST_F(Widgets, IconButtonAndTogglesFlipOnAClick) {
  const gfx::Rect r{10, 10, 200, 30};
  bool on = false, checked = true;
  int choice = 0;
  auto click = [&](auto&& widget) {
    tk::press(20, 20);
    tk::release(20, 20);
    const bool result = widget();
    tk::end_pass();
    return result;
  };
  EXPECT_TRUE(click([&] { return ui::w_icon_button("#play", {10, 10, 30, 30}, ui::IconId::play, true, true); }));
  EXPECT_TRUE(click([&] { return ui::w_toggle("#sw", r, "Loop", &on); }));
  EXPECT_TRUE(on);
  EXPECT_TRUE(click([&] { return ui::w_check("#chk", r, "Dither", &checked); }));
  EXPECT_FALSE(checked);
  EXPECT_TRUE(click([&] { return ui::w_radio("#rad", 2, r, "Stereo", &choice); }));
  EXPECT_EQ(choice, 2);
  // A radio button's identity includes its index: index 1 does not take index 2's press.
  tk::press(20, 20);
  ui::w_radio("#rad", 2, r, "Stereo", &choice);
  tk::end_pass();
  tk::release(20, 20);
  EXPECT_FALSE(ui::w_radio("#rad", 1, r, "Mono", &choice));
  tk::end_pass();
  EXPECT_EQ(choice, 2);
}

// The slider's track starts at r.x and is r.w - 104 wide.
const gfx::Rect kSlider{20, 20, 304, 30};

TEST_F(Widgets, SliderFollowsThePointerAndDoubleClickRestoresTheDefault) {
  float v = 0;
  tk::press(20 + 50, 35);  // a quarter of the 200-px track
  EXPECT_TRUE(ui::w_slider("#s", kSlider, &v, 0, 100, 40, fmt, false));
  EXPECT_FLOAT_EQ(v, 25);
  tk::end_pass();
  tk::move(20 + 150, 80);  // dragging follows the position, also off the widget
  EXPECT_TRUE(ui::w_slider("#s", kSlider, &v, 0, 100, 40, fmt, false));
  EXPECT_FLOAT_EQ(v, 75);
  tk::end_pass();
  tk::move(20 + 150, 80);
  EXPECT_FALSE(ui::w_slider("#s", kSlider, &v, 0, 100, 40, fmt, false));  // no change, no report
  tk::end_pass();
  tk::move(500, 80);
  ui::w_slider("#s", kSlider, &v, 0, 100, 40, fmt, false);
  EXPECT_FLOAT_EQ(v, 100);
  tk::end_pass();
  tk::release(500, 80);
  ui::w_slider("#s", kSlider, &v, 0, 100, 40, fmt, false);
  tk::end_pass();
  EXPECT_EQ(ui::g_active, 0u);
  v = 40;
  tk::press(20 + 180, 35, 2);
  EXPECT_TRUE(ui::w_slider("#s", kSlider, &v, 0, 100, 40, fmt, false));  // reported although unchanged
  EXPECT_FLOAT_EQ(v, 40);
  tk::end_pass();
}

TEST_F(Widgets, SliderWheelMovesOnePercentOfTheMappedScale) {
  struct Case {
    float lo, hi, start, wheel, want;
    bool log;
  };
  const Case cases[] = {
      {0, 100, 50, 1, 51, false},     {0, 100, 50, -7, 49, false},  {0, 100, 100, 3, 100, false},
      {0, 100, 0, -1, 0, false},      {20, 20000, 632.455532f, 1, 20 * std::pow(1000.0f, 0.51f), true},
      {0, 10, 5, 1, 5.1f, true},  // log with lo = 0 is linear
  };
  for (const Case& c : cases) {
    float v = c.start;
    tk::move(kSlider.x + kSlider.w - 10, 35);  // over the value box, still inside r
    tk::wheel(c.wheel);
    EXPECT_TRUE(ui::w_slider("#s", kSlider, &v, c.lo, c.hi, 0, fmt, c.log));
    tk::end_pass();
    EXPECT_NEAR(v, c.want, std::abs(c.want) * 1e-4 + 1e-4) << c.lo << ".." << c.hi << " " << c.start;
  }
}

TEST_F(Widgets, KnobDragsBy200PixelsPerRangeOr800WithShift) {
  float v = 0.2f;
  tk::press(100, 100);
  ui::w_knob("#k", 0, 100, 100, 20, &v, 0.5f, 0xFFFF9A3C, "Drive", "20 %", false, true);
  tk::end_pass();
  tk::move(100, 0);  // 100 px up
  EXPECT_TRUE(ui::w_knob("#k", 0, 100, 100, 20, &v, 0.5f, 0xFFFF9A3C, "Drive", "", false, true));
  EXPECT_NEAR(v, 0.7f, 1e-6);
  tk::end_pass();
  ui::in()->mods = ui::Mod::shift;
  EXPECT_TRUE(ui::w_knob("#k", 0, 100, 100, 20, &v, 0.5f, 0xFFFF9A3C, "Drive", "", false, true));
  EXPECT_NEAR(v, 0.325f, 1e-6);
  tk::end_pass();
  ui::in()->mods = 0;
  tk::move(100, -400);
  ui::w_knob("#k", 0, 100, 100, 20, &v, 0.5f, 0xFFFF9A3C, "Drive", "", false, true);
  EXPECT_FLOAT_EQ(v, 1);
  tk::end_pass();
  tk::release(100, -400);
  tk::end_pass();
  // Wheel steps of 0.02 inside the hit square (radius + 10), clamped; double click to the default.
  tk::move(100 + 28, 100);
  tk::wheel(-5);
  EXPECT_TRUE(ui::w_knob("#k", 0, 100, 100, 20, &v, 0.5f, 0xFFFF9A3C, "Drive", "", false, false));
  EXPECT_NEAR(v, 0.98f, 1e-6);
  tk::end_pass();
  tk::move(100 + 31, 100);
  tk::wheel(1);
  EXPECT_FALSE(ui::w_knob("#k", 0, 100, 100, 20, &v, 0.5f, 0xFFFF9A3C, "Drive", "", false, false));
  tk::end_pass();
  tk::press(100, 100, 2);
  EXPECT_TRUE(ui::w_knob("#k", 0, 100, 100, 20, &v, 0.5f, 0xFFFF9A3C, "Drive", "", false, true));
  EXPECT_FLOAT_EQ(v, 0.5f);
  tk::end_pass();
}

TEST_F(Widgets, FaderDragsOverItsHeightLessTwenty) {
  const gfx::Rect r{50, 20, 30, 220};  // 200 px per range, 880 with Shift
  float v = 0;
  tk::press(65, 200);
  ui::w_vfader("#f", 1, r, &v, -24, 24, 0, 0xFF4FB8F7);
  tk::end_pass();
  tk::move(65, 150);
  EXPECT_TRUE(ui::w_vfader("#f", 1, r, &v, -24, 24, 0, 0xFF4FB8F7));
  EXPECT_FLOAT_EQ(v, 12);
  tk::end_pass();
  ui::in()->mods = ui::Mod::shift;
  ui::w_vfader("#f", 1, r, &v, -24, 24, 0, 0xFF4FB8F7);
  EXPECT_NEAR(v, 50 / 880.0f * 48, 1e-5);
  tk::end_pass();
  ui::in()->mods = 0;
  tk::release(65, 150);
  tk::end_pass();
  tk::move(65, 100);
  tk::wheel(2);
  v = 23.8f;
  EXPECT_TRUE(ui::w_vfader("#f", 1, r, &v, -24, 24, 0, 0xFF4FB8F7));
  EXPECT_FLOAT_EQ(v, 24);
  tk::end_pass();
  tk::press(65, 100, 3);
  EXPECT_TRUE(ui::w_vfader("#f", 1, r, &v, -24, 24, -6, 0xFF4FB8F7));
  EXPECT_FLOAT_EQ(v, -6);
  tk::end_pass();
}

TEST_F(Widgets, FaderBarStartsAtTheNearerEndWithoutZeroInRange) {
  tk::Canvas c(60, 240);
  float v = 5;
  ui::w_vfader("#f", 2, {0, 0, 60, 220}, &v, 2, 10, 2, 0xFFFF0000);
  // The slot runs from y 10 to 210; 0 lies below the range, so the bar grows from the bottom.
  EXPECT_GT((c.at(30, 205) >> 16) & 0xff, 150u);
  EXPECT_LT((c.at(30, 40) >> 16) & 0xff, 100u);
}

TEST_F(Widgets, NothingChangesUnderAnOpenPopup) {
  ui::open_list_popup({300, 250, 60, 20}, {"a", "b"}, 0, nullptr);
  tk::end_pass();
  float s = 50, k = 0.5f, f = 0;
  bool on = false;
  tk::press(20 + 50, 35, 2);
  tk::wheel(1);
  EXPECT_FALSE(ui::w_slider("#s", kSlider, &s, 0, 100, 0, fmt, false));
  EXPECT_FALSE(ui::w_knob("#k", 0, 70, 35, 20, &k, 0, 0xFFFF9A3C, "", "", false, true));
  EXPECT_FALSE(ui::w_vfader("#f", 0, {60, 20, 30, 220}, &f, -1, 1, 0.5f, 0xFFFF9A3C));
  EXPECT_FALSE(ui::w_toggle("#t", kSlider, "", &on));
  EXPECT_EQ(ui::g_active, 0u);
  EXPECT_FLOAT_EQ(s, 50);
  EXPECT_FLOAT_EQ(k, 0.5f);
  EXPECT_FLOAT_EQ(f, 0);
  EXPECT_FALSE(on);
}

}  // namespace
