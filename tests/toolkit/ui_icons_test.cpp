// Icons: every id in both styles and every ink, unknown ids, ink colours, undo and redo mirrored,
// which colours the light theme changes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "settings/theme.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_draw.h"

namespace {

class Icons : public ::testing::Test {
 protected:
  void TearDown() override { theme::set_dark(true); }
};

TEST_F(Icons, EveryIdDrawsInBothStylesAndUnknownIdsDrawNothing) {
  for (int id = -1; id <= ui::IconId::count; ++id) {
    const bool known = id >= 0 && id < ui::IconId::count;
    SCOPED_TRACE(id);
    tk::Canvas flat(64, 64);
    ui::icon(id, 32, 32, 20, 0xFFFFFFFF);
    EXPECT_EQ(flat.inked() > 50, known);
    for (auto kind : {ui::InkKind::normal, ui::InkKind::hot, ui::InkKind::disabled}) {
      tk::Canvas rich(64, 64);
      ui::icon_rich(id, 32, 32, 20, kind);
      EXPECT_EQ(rich.inked() > 50, known);
      const auto box = rich.ink_box();
      if (known) {
        EXPECT_TRUE(box.x0 > 0 && box.y0 > 0 && box.x1 < 64 && box.y1 < 64);  // nothing clipped
      }
    }
  }
}

TEST_F(Icons, InksLightenOrGreyEveryColour) {
  const ui::Ink normal{ui::InkKind::normal}, hot{ui::InkKind::hot}, disabled{ui::InkKind::disabled};
  EXPECT_EQ(normal(0x55000000), 0x55000000u);
  EXPECT_EQ(hot(0x55000000), 0x7D242424u);
  EXPECT_EQ(hot(0xD0161B24), 0xD7373B43u);
  EXPECT_EQ(hot(0x70FFFFFF), 0xF4FFFFFFu);
  EXPECT_EQ(disabled(0xFFFFFFFF), 0x60FFFFFFu);
  EXPECT_EQ(disabled(0xD0161B24), 0x4F1A1A1Au);
  EXPECT_EQ(disabled(0x55000000), 0x20000000u);
  EXPECT_EQ(disabled(0xFF1FAE6E), 0x607C7C7Cu);  // (3*31 + 6*174 + 110) / 10 = 124
  // The disabled ink draws only greys.
  tk::Canvas canvas(64, 64);
  ui::icon_rich(ui::IconId::record, 32, 32, 20, ui::InkKind::disabled);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t p = canvas.at(x, y);
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      ASSERT_LE(std::abs(r - g) + std::abs(g - b), 3) << x << "," << y;
    }
}

// Share of inked pixels whose coverage differs clearly from the mirrored picture of the other id.
double mirror_mismatch(bool rich) {
  tk::Canvas a(80, 80), b(80, 80);
  gfx::set_context(a.cr());
  if (rich) ui::icon_rich(ui::IconId::undo, 40, 40, 26, ui::InkKind::normal);
  else ui::icon(ui::IconId::undo, 40, 40, 26, 0xFFFFFFFF);
  gfx::set_context(b.cr());
  if (rich) ui::icon_rich(ui::IconId::redo, 40, 40, 26, ui::InkKind::normal);
  else ui::icon(ui::IconId::redo, 40, 40, 26, 0xFFFFFFFF);
  int inked = 0, off = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x) {
      const int pa = a.alpha(x, y), pb = b.alpha(79 - x, y);
      if (pa || pb) ++inked;
      if (std::abs(pa - pb) > 96) ++off;
    }
  return static_cast<double>(off) / inked;
}

TEST_F(Icons, RichUndoAndRedoMirrorEachOtherFlatOnesDoNot) {
  const double rich = mirror_mismatch(true), flat = mirror_mismatch(false);
  EXPECT_LT(rich, 0.05);  // only the shadow, which always falls to the lower right, differs
  EXPECT_GT(flat, 0.25);
}

TEST_F(Icons, LightThemeChangesOnlyTheTransportParts) {
  for (int id = 0; id < ui::IconId::count; ++id) {
    tk::Canvas dark(64, 64), light(64, 64);
    theme::set_dark(true);
    gfx::set_context(dark.cr());
    ui::icon_rich(id, 32, 32, 20, ui::InkKind::normal);
    theme::set_dark(false);
    gfx::set_context(light.cr());
    ui::icon_rich(id, 32, 32, 20, ui::InkKind::normal);
    const bool transport = id == 8 || id == 9 || id == 11 || id == 12 || id == 13 || id == 14 || id == 21;
    EXPECT_EQ(!dark.same_pixels(light), transport) << id;
  }
}

}  // namespace
