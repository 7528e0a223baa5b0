// Glyph runs, the glyph-width cache, meter columns and the fitting functions.
#include <gtest/gtest.h>

#include <string>

#include "settings/i18n.h"
#include "settings/theme.h"
#include "tests/toolkit/toolkit_test_util.h"
#include "toolkit/ui_draw.h"
#include "toolkit/ui_host.h"

namespace {

class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::set_language("en");
    ui::host().pixel_scale = 1;
  }
  void TearDown() override { ui::host().pixel_scale = 1; }
};

TEST_F(Runs, EmptyTextGivesNoGlyphsButIsStillAligned) {
  const ui::TextRun run = ui::make_run("", 14, 10, 5, 20, 0xFFFFFFFF, gfx::Align::right, 100, false);
  EXPECT_TRUE(run.glyphs.empty());
  EXPECT_TRUE(run.offsets.empty());
  EXPECT_FLOAT_EQ(run.x, 110);
  EXPECT_FLOAT_EQ(ui::run_width("", 14, false), 0);
}

TEST_F(Runs, PlainTextSplitsIntoCharactersWithCumulativeOffsets) {
  const ui::TextRun run = ui::make_run("Hallo", 13, 4, 2, 18, 0xFF102030, gfx::Align::left, 0, true);
  ASSERT_EQ(run.glyphs.size(), 5u);
  float pen = 0;
  const char* letters[] = {"H", "a", "l", "l", "o"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(run.glyphs[i], letters[i]);
    EXPECT_FLOAT_EQ(run.offsets[i], pen);
    EXPECT_FLOAT_EQ(run.widths[i], ui::glyph_width(letters[i], 13, true));
    EXPECT_EQ(run.widths[i], static_cast<float>(static_cast<int>(run.widths[i])));  // whole pixels
    pen += run.widths[i];
  }
  EXPECT_FLOAT_EQ(ui::run_width("Hallo", 13, true), pen);
  EXPECT_FLOAT_EQ(run.x, 4);
  EXPECT_FLOAT_EQ(run.y, 2);
  EXPECT_FLOAT_EQ(run.h, 18);
  EXPECT_EQ(run.color, 0xFF102030u);
  EXPECT_TRUE(run.bold);
  const ui::TextRun centred = ui::make_run("Hallo", 13, 4, 2, 18, 0, gfx::Align::center, 100, true);
  EXPECT_FLOAT_EQ(centred.x, 4 + (100 - pen) / 2);
}

TEST_F(Runs, ShapedTextsStayOneGlyph) {
  struct Case {
    const char* text;
    bool shaped;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", false},               // é as one code point
      {"cafe\xCC\x81", true},               // e + combining acute
      {"a\xD7\xA9" "b", true},              // a Hebrew letter
      {"\xE2\x81\xA7" "abc\xE2\x81\xA9", true},  // right-to-left isolate
      {"\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A", true},  // Arabic
      {"\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2", true},  // Thai
      {"\xE4\xB8\xAD\xE6\x96\x87", false},  // Chinese splits into characters
      {"plain", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::needs_shaping(c.text), c.shaped);
    const ui::TextRun run = ui::make_run(c.text, 14, 0, 0, 20, 0, gfx::Align::left, 0, false);
    if (c.shaped) {
      ASSERT_EQ(run.glyphs.size(), 1u);
      EXPECT_EQ(run.glyphs[0], c.text);
      EXPECT_FLOAT_EQ(run.offsets[0], 0);
      EXPECT_FLOAT_EQ(run.widths[0], gfx::text_width(c.text, 14, false));
    } else {
      EXPECT_GT(run.glyphs.size(), 1u);
    }
  }
  EXPECT_EQ(ui::make_run("caf\xC3\xA9", 14, 0, 0, 20, 0, gfx::Align::left, 0, false).glyphs.back(), "\xC3\xA9");
}

TEST_F(Runs, GlyphCacheIsEmptiedWhenItPassesFourThousand) {
  auto name = [](int i) { return std::to_string(i) + "g"; };
  int n = 0;
  while (ui::glyph_cache_size() < 4001) ui::glyph_width(name(n++), 9.7f, false);
  EXPECT_EQ(ui::glyph_cache_size(), 4001u);
  ui::glyph_width(name(n - 1), 9.7f, false);  // a hit changes nothing
  EXPECT_EQ(ui::glyph_cache_size(), 4001u);
  ui::glyph_width("one more", 9.7f, false);
  EXPECT_EQ(ui::glyph_cache_size(), 1u);
  // The key holds the whole text, so long texts that share a beginning do not share a width.
  const std::string base(300, 'i');
  EXPECT_NE(ui::glyph_width(base + "i", 12, false), ui::glyph_width(base + "WWWW", 12, false));
}

TEST_F(Runs, ColumnGeometryInWholeDevicePixels) {
  struct Case {
    float k, w, h, width, seg, pitch;
    int count;
  };
  const Case cases[] = {
      {1, 6, 100, 6, 6, 8, 12},         {1, 6, 10, 6, 6, 8, 4},  {1, 0.2f, 30, 1, 6, 8, 4},
      {1.25f, 6, 100, 5.6f, 6.4f, 8.8f, 11}, {2, 6.3f, 100, 6, 6, 8, 12}, {1, 8, 166, 8, 6, 8, 21},
  };
  for (const Case& c : cases) {
    ui::host().pixel_scale = c.k;
    const ui::ColumnGeom g = ui::column_geom(c.w, c.h);
    SCOPED_TRACE(std::to_string(c.k) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_FLOAT_EQ(g.width, c.width);
    EXPECT_FLOAT_EQ(g.seg, c.seg);
    EXPECT_FLOAT_EQ(g.pitch, c.pitch);
    EXPECT_EQ(g.count, c.count);
  }
}

TEST_F(Runs, ColumnColoursFromRedAtTheTopToGreen) {
  tk::Canvas unlit(8, 40);
  ui::paint_column(ui::ColumnKind::unlit, 6, 10);  // four segments: 0, -20, -40, -60 dB
  const uint32_t dark = 0xFF141922;
  EXPECT_EQ(unlit.at(3, 3), theme::mix(dark, 0xFFFF4A3A, 0.1f));
  for (int i = 1; i < 4; ++i)
    EXPECT_EQ(unlit.at(3, 8 * i + 3), theme::mix(dark, theme::mix(0xFF1FAE6E, 0xFF2BE38B, 1 - static_cast<float>(i) / 3), 0.1f));
  EXPECT_EQ(unlit.alpha(3, 7), 0);  // the gap
  tk::Canvas lit(8, 170), peak(8, 170);
  gfx::set_context(lit.cr());
  ui::paint_column(ui::ColumnKind::lit, 8, 166);  // 21 segments
  gfx::set_context(peak.cr());
  ui::paint_column(ui::ColumnKind::peak, 8, 166);
  EXPECT_EQ(lit.at(4, 2), 0xFFFF4A3Au);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(lit.at(4, 8 * i + 2), 0xFFF2C94Cu);
  EXPECT_EQ(lit.at(4, 8 * 4 + 2), theme::mix(0xFF1FAE6E, 0xFF2BE38B, 1 - 4 / 20.0f));
  EXPECT_EQ(peak.at(4, 2), theme::mix(0xFFFF4A3A, 0xFFFFFFFF, 0.5f));
}

TEST_F(Runs, EllipsizeKeepsWholeCharactersAndTheRightEnd) {
  const std::string text = "Übersteuerung erkannt";
  EXPECT_EQ(ui::ellipsize(text, 14, 1000, false), text);
  const std::string cut = ui::ellipsize(text, 14, 80, false);
  EXPECT_LE(gfx::text_width(cut, 14, false), 80);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
  EXPECT_EQ(text.rfind(cut.substr(0, cut.size() - 3), 0), 0u);
  EXPECT_EQ(ui::ellipsize(text, 14, 3, false), "\xE2\x80\xA6");
  EXPECT_EQ(ui::ellipsize("\xC3\x9C" "x", 14, 3, false), "\xE2\x80\xA6");
  const std::string path = "/home/someone/Music/Sessions/2026/take-07-final.wav";
  const std::string left = ui::ellipsize_left(path, 14, 150);
  EXPECT_EQ(left.substr(0, 3), "\xE2\x80\xA6");
  EXPECT_EQ(path.substr(path.size() - (left.size() - 3)), left.substr(3));
  EXPECT_NE(left.find("take-07-final.wav"), std::string::npos);
  EXPECT_LE(gfx::text_width(left, 14, false), 150);
  EXPECT_EQ(ui::ellipsize_left(path, 14, 1), "\xE2\x80\xA6");
}

TEST_F(Runs, TextFitShrinksToTheSmallestSizeThenEllipsizes) {
  const std::string text = "Ein Text, der nie in das Feld passt";
  const gfx::Rect r{2, 2, 90, 24};
  tk::Canvas fitted(100, 30), expected(100, 30);
  gfx::set_context(fitted.cr());
  ui::text_fit(r, text, 14, 9, 0xFFFFFFFF, gfx::Align::left, false);
  gfx::set_context(expected.cr());
  gfx::text(r, ui::ellipsize(text, 9, r.w, false), 9, 0xFFFFFFFF, gfx::Align::left, false, true);
  EXPECT_TRUE(fitted.same_pixels(expected));
  // A text that fits at a smaller size is shrunk only as far as needed, not ellipsized.
  const std::string word = "Lautstärke";
  const float w12 = gfx::text_width(word, 12, false);
  tk::Canvas shrunk(100, 30), at12(100, 30);
  gfx::set_context(shrunk.cr());
  ui::text_fit({2, 2, w12, 24}, word, 14, 9, 0xFFFFFFFF, gfx::Align::left, false);
  gfx::set_context(at12.cr());
  float size = 14;
  while (gfx::text_width(word, size, false) > w12) size -= 0.5f;
  gfx::text({2, 2, w12, 24}, word, size, 0xFFFFFFFF, gfx::Align::left, false, true);
  EXPECT_TRUE(shrunk.same_pixels(at12));
}

TEST_F(Runs, PaintGlyphDrawsWhiteInItsBox) {
  tk::Canvas canvas(40, 24);
  ui::paint_glyph("W", 14, ui::glyph_width("W", 14, false), 24, false);
  const auto box = canvas.ink_box();
  ASSERT_GE(box.x0, 0);
  EXPECT_LE(box.x1, static_cast<int>(ui::glyph_width("W", 14, false)) + 8);
  bool white = false;
  for (int x = box.x0; x < box.x1; ++x) white |= canvas.at(x, 12) == 0xFFFFFFFF;
  EXPECT_TRUE(white);
}

}  // namespace
