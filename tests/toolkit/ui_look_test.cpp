// Widget look: screws, knob arcs and pointer, switch knob, lamp, button faces, title texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "settings/i18n.h"
#include "settings/theme.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_draw.h"

namespace {

constexpr float kPi = 3.14159265f;

class Look : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::set_language("en");
    theme::set_dark(true);
  }
  void TearDown() override { theme::set_dark(true); }
};

// Opaque pixel colour as 0xAARRGGBB (cairo stores opaque pixels unchanged).
uint32_t px(tk::Canvas& c, float x, float y) { return c.at(static_cast<int>(x), static_cast<int>(y)); }

TEST_F(Look, TitleTextDropsATrailingEllipsisThenThreeDots) {
  EXPECT_EQ(ui::title_text("cmd.open"), "Open");
  EXPECT_EQ(ui::title_text("cmd.normalize"), "Normalize");
  // Unknown keys come back as their own text, which makes the cases easy to write.
  EXPECT_EQ(ui::title_text("..."), "...");
  EXPECT_EQ(ui::title_text("\xE2\x80\xA6"), "\xE2\x80\xA6");
  EXPECT_EQ(ui::title_text("Save..."), "Save");
  EXPECT_EQ(ui::title_text("Save...\xE2\x80\xA6"), "Save");
  EXPECT_EQ(ui::title_text("Save\xE2\x80\xA6..."), "Save\xE2\x80\xA6");
  EXPECT_EQ(ui::title_text("x..."), "x");
  EXPECT_EQ(ui::title_text("ab"), "ab");
  i18n::set_language("de");
  EXPECT_EQ(ui::title_text("cmd.open"), std::string(i18n::T("cmd.open")).substr(0, std::string(i18n::T("cmd.open")).size() - 3));
}

TEST_F(Look, RackPanelHasScrewsOnlyFromSixtyByForty) {
  struct Case {
    float w, h;
    bool screws;
  };
  for (const Case& c : {Case{59, 200, false}, Case{200, 39, false}, Case{60, 40, true}, Case{200, 120, true}}) {
    for (bool dark : {true, false}) {
      theme::set_dark(dark);
      tk::Canvas canvas(220, 220);
      ui::rack_panel({0, 0, c.w, c.h}, 0, false, 3);
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
      // Without a screw the face is the same all along a row.
      EXPECT_EQ(px(canvas, 11, 11) != px(canvas, 30, 11), c.screws);
    }
  }
}

TEST_F(Look, RackPanelWithoutAccentHasNoStrip) {
  tk::Canvas plain(200, 80), accent(200, 80);
  gfx::set_context(plain.cr());
  ui::rack_panel({0, 0, 200, 80}, 0, true, 1);
  gfx::set_context(accent.cr());
  ui::rack_panel({0, 0, 200, 80}, 0xFF2BE38B, true, 1);
  EXPECT_EQ(px(plain, 100, 2), px(plain, 20, 2));
  EXPECT_NE(px(accent, 100, 2), px(plain, 100, 2));
}

// The colour on the knob's arc radius at an angle.
uint32_t on_arc(tk::Canvas& c, float angle) {
  const float a = angle * kPi / 180, r = 20 + 4.5f;
  return px(c, 50 + r * std::sin(a), 50 - r * std::cos(a));
}

TEST_F(Look, KnobValueArcFollowsValueAndBipolarCentre) {
  const uint32_t colour = 0xFFFF9A3C;
  struct Case {
    float value;
    bool bipolar;
    bool at_m90, at_m45, at_p45, at_p90;
  };
  const Case cases[] = {
      {0, false, false, false, false, false},   {0.5f, false, true, true, false, false},
      {1.2f, false, true, true, true, true},    {0.5f, true, false, false, false, false},
      {0.8f, true, false, false, true, false},  {0.2f, true, false, true, false, false},
      {-0.5f, true, true, true, false, false},
  };
  for (const Case& c : cases) {
    tk::Canvas canvas(100, 100);
    ui::draw_knob(50, 50, 20, c.value, colour, c.bipolar, true, false);
    SCOPED_TRACE(std::to_string(c.value) + (c.bipolar ? " bipolar" : ""));
    EXPECT_EQ(on_arc(canvas, -90) == colour, c.at_m90);
    EXPECT_EQ(on_arc(canvas, -45) == colour, c.at_m45);
    EXPECT_EQ(on_arc(canvas, 45) == colour, c.at_p45);
    EXPECT_EQ(on_arc(canvas, 90) == colour, c.at_p90);
  }
  tk::Canvas over(100, 100), full(100, 100);
  gfx::set_context(over.cr());
  ui::draw_knob(50, 50, 20, 1.2f, colour, false, true, false);
  gfx::set_context(full.cr());
  ui::draw_knob(50, 50, 20, 1.0f, colour, false, true, false);
  EXPECT_TRUE(over.same_pixels(full));
  EXPECT_FLOAT_EQ(ui::knob_angle(0), -135);
  EXPECT_FLOAT_EQ(ui::knob_angle(0.5f), 0);
  EXPECT_FLOAT_EQ(ui::knob_angle(-1), -135);
  EXPECT_FLOAT_EQ(ui::knob_angle(2), 135);
}

TEST_F(Look, KnobPointerAndOffLook) {
  const uint32_t colour = 0xFFFF9A3C;
  tk::Canvas up(100, 100);
  ui::draw_knob(50, 50, 20, 0.5f, colour, true, true, false);
  EXPECT_EQ(px(up, 50, 50 - 0.6f * 20), colour);  // straight up
  EXPECT_NE(px(up, 50, 50 + 0.6f * 20), colour);
  tk::Canvas off(100, 100);
  ui::draw_knob(50, 50, 20, 0.5f, colour, false, false, false);
  EXPECT_EQ(px(off, 50, 50 - 0.6f * 20), 0xFFD6DEE8u);  // grey pointer in the dark theme
  EXPECT_EQ(on_arc(off, -90), theme::mix(colour, ui::C()->text_dim, 0.65f));
}

TEST_F(Look, SwitchKnobOfHeight24IsEighteenAcross) {
  for (bool on : {false, true}) {
    tk::Canvas canvas(60, 30);
    ui::toggle_switch({0, 0, 45.6f, 24}, on, false);
    int white = 0, first = -1;
    for (int x = 0; x < 60; ++x)
      if (canvas.at(x, 12) == 0xFFFFFFFF) {
        ++white;
        if (first < 0) first = x;
      }
    EXPECT_GE(white, 16);
    EXPECT_LE(white, 18);
    EXPECT_NEAR(first, on ? 45.6 - 3 - 18 : 3, 1.01);
  }
}

TEST_F(Look, UnlitLampIsLampOffTintedWithARim) {
  tk::Canvas canvas(30, 30);
  ui::lamp(15, 15, 0xFF2BE38B, false, 6);
  EXPECT_EQ(canvas.at(15, 15), theme::mix(ui::C()->lamp_off, 0xFF2BE38B, 0.12f));
  EXPECT_EQ(canvas.alpha(15, 3), 0);  // no glow when unlit
}

TEST_F(Look, PressedPrimaryDarkensOnlyTheTopOfItsFace) {
  tk::Canvas normal(100, 40), pressed(100, 40);
  gfx::set_context(normal.cr());
  ui::button_bg({0, 0, 100, 40}, false, false, true);
  gfx::set_context(pressed.cr());
  ui::button_bg({0, 0, 100, 40}, false, true, true);
  // Under the border, the top row is the pressed top colour (accent darkened by 15 %); the bottom hardly moves.
  const int top_n = (px(normal, 50, 1) >> 16) & 0xff, top_p = (px(pressed, 50, 1) >> 16) & 0xff;
  const int bot_n = (px(normal, 50, 38) >> 16) & 0xff, bot_p = (px(pressed, 50, 38) >> 16) & 0xff;
  EXPECT_NEAR(top_p, top_n * 0.85, 4);
  EXPECT_LE(std::abs(bot_n - bot_p), 2);
  // An ordinary button hovered and pressed keeps the normal face but the accent border.
  tk::Canvas plain(100, 40), held(100, 40);
  gfx::set_context(plain.cr());
  ui::button_bg({0, 0, 100, 40}, false, false, false);
  gfx::set_context(held.cr());
  ui::button_bg({0, 0, 100, 40}, true, true, false);
  EXPECT_EQ(px(plain, 50, 20), px(held, 50, 20));
  EXPECT_NE(px(plain, 50, 0), px(held, 50, 0));
}

}  // namespace
